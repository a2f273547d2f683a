#include "Apoio/BancadaDoCiclo.hpp"
#include "Apoio/Portao.hpp"
#include "Nucleo/Agentes/LimiteAtingido.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using teste::BancadaDoCiclo;
using Rodada = AgenteDoCiclo::Rodada;
using Roteiro = teste::TurnoRoteirizado::Roteiro;

// Dereferences the parse result unchecked, so the text has to be a valid ISO 8601 instant.
Instante em(const std::string& texto) { return *Iso8601::ler(texto); }

CardCompleto cardDe(BancadaDoCiclo& b, const std::string& chave) { return b.jira->card(chave); }

// The values all differ, so a figure copied into the wrong field of the record shows up as a
// mismatch.
Consumo consumo() {
    Consumo c;
    c.custoUSD = 0.25;
    c.turnos = 4;
    c.modelo = "modelo-x";
    c.tokensEntrada = 100;
    c.tokensSaida = 20;
    c.tokensCacheLeitura = 7;
    c.tokensCacheEscrita = 3;
    return c;
}

// Whatever way the run ends, rodarAgente returns a Rodada instead of letting the tool's exception
// out, and the history gains exactly one record.
TEST(AgenteDoCiclo, EveryRunEndsInOneOutcomeItsEventsAndOneRecord) {
    const Consumo vazio{};
    const struct Caso {
        const char* nome;
        std::string modelo;  // prompt template
        Roteiro roteiro;
        AgenteDoCiclo::Validar validar;
        Rodada rodada;
        std::optional<std::string> detalhe;
        Consumo consumo;
        // The clock moves 12,340 ms inside the tool's turn and the record holds 12.3, one decimal.
        // With the missing template the turn never starts, so the clock stands still and the value
        // is 0.
        double segundos;
        bool rodou;
    } casos[] = {
        {"completed", "dev-geral.md",
         [](const auto&, std::stop_token) {
             return ResultadoDoAgente{.dados = {{"resumo", "ok"}}, .consumo = consumo()};
         },
         {}, Rodada::concluida({{"resumo", "ok"}}), std::nullopt, consumo(), 12.3, true},
        {"rejected by the check, real usage kept", "dev-geral.md",
         [](const auto&, std::stop_token) { return ResultadoDoAgente{.dados = {{"x", 1}}, .consumo = consumo()}; },
         [](const nlohmann::json&) { return false; }, Rodada::falhou("a análise veio fora do formato combinado"),
         "a análise veio fora do formato combinado", consumo(), 12.3, true},
        {"tool failure with its usage", "dev-geral.md",
         [](const auto&, std::stop_token) -> ResultadoDoAgente { throw FalhaDoAgente("o agente caiu", consumo()); }, {},
         Rodada::falhou("o agente caiu"), "o agente caiu", consumo(), 12.3, true},
        {"other error, empty usage", "dev-geral.md",
         [](const auto&, std::stop_token) -> ResultadoDoAgente { throw std::runtime_error("disco cheio"); }, {},
         Rodada::falhou("disco cheio"), "disco cheio", vazio, 12.3, true},
        {"missing template: the tool never starts", "nenhum.md", {}, {},
         Rodada::falhou("prompt nenhum.md não encontrado"), "prompt nenhum.md não encontrado", vazio, 0, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        BancadaDoCiclo b;
        // Wraps the case's script so that time passes before the script answers or throws; failed
        // runs therefore have a duration as well.
        b.turno->padrao([&](const auto& turno, std::stop_token parar) {
            b.relogio->avancar(12'340ms);
            return c.roteiro(turno, parar);
        });
        const auto agente = b.agente({.ferramenta = Ferramenta::claude, .indice = 1});
        // Taken before the run because the turn advances the clock; read afterwards it would be
        // 12.34 seconds past the recorded start.
        const Instante inicio = b.relogio->agora();
        const auto card = CardCompleto{.card = {.chave = "APP-1"}};

        // The caller passes its own CARD variable on purpose. The prompt the tool receives must
        // not contain it, as the check on "do chamador" below confirms.
        EXPECT_EQ(agente->rodarAgente(Papel::dev, c.modelo, {{"CARD", "do chamador"}}, card, b.pasta.caminho(), c.validar, {}),
                  c.rodada);
        // The current run is cleared on failure as well as on success; otherwise the slot would
        // still look busy.
        EXPECT_EQ(agente->atual(), std::nullopt);
        EXPECT_EQ(b.turno->turnos().size(), c.rodou ? 1u : 0u);
        if (c.rodou) {
            EXPECT_EQ(b.turno->turnos()[0].prompt.find("do chamador"), std::string::npos);
        }

        std::vector<BancadaDoCiclo::Evento> eventos;
        const std::string situacao = c.rodada.caso == Rodada::Caso::concluida ? "concluida" : "falhou";
        // A failure publishes two events in this order: the error with its message, then the
        // agent's final situation. A completed run publishes only the second.
        if (situacao == "falhou") eventos.push_back({"erro", {{"onde", "dev"}, {"chave", "APP-1"}, {"mensagem", *c.detalhe}}});
        eventos.push_back({"agente", {{"papel", "dev"}, {"executor", "claude"}, {"chave", "APP-1"}, {"situacao", situacao}}});
        EXPECT_EQ(b.eventos(), eventos);

        const auto registros = b.historico->execucoes();
        ASSERT_EQ(registros.size(), 1u);
        const Execucao& r = registros[0];
        // An id equal to its own lower-case form contains no capitals.
        EXPECT_EQ(r.id, Texto::minusculas(r.id));
        EXPECT_EQ(r.maquina, "mac-01");
        EXPECT_EQ(r.chave, "APP-1");
        EXPECT_EQ(r.papel, "dev");
        EXPECT_EQ(r.etapa, etapa(Papel::dev));
        EXPECT_EQ(r.agente, zentrivo::agente(Papel::dev));
        EXPECT_EQ(r.ferramenta, "Claude Code");
        EXPECT_EQ(r.inicio, inicio);
        EXPECT_EQ(r.segundos, c.segundos);
        // Usage survives a failure when it is known: a rejected answer and a FalhaDoAgente
        // carrying usage keep the 0.25, while a plain runtime_error leaves the fields empty.
        EXPECT_EQ(r.custoUSD, c.consumo.custoUSD);
        EXPECT_EQ(r.modelo, c.consumo.modelo);
        EXPECT_EQ(r.tokensEntrada, c.consumo.tokensEntrada);
        EXPECT_EQ(r.tokensCacheEscrita, c.consumo.tokensCacheEscrita);
        EXPECT_EQ(r.turnos, c.consumo.turnos);
        EXPECT_EQ(r.situacao, situacao);
        EXPECT_EQ(r.detalhe, c.detalhe);
        EXPECT_EQ(r.versao, "1.2.3");
        EXPECT_EQ(r.projeto, "APP");
        EXPECT_EQ(r.origem, "zentrivo");
    }
}

// A usage limit is an outcome of its own, neither success nor failure: no "erro" event is
// published, the tool is paused and the chat is told until when.
TEST(AgenteDoCiclo, UsageLimitPausesTheToolTellsTheChatAndRecordsTheLimit) {
    const struct {
        // When the tool gives no resume time, the end of the pause is worked out from the clock;
        // when it gives one, that instant is used as it stands.
        std::optional<Instante> retomada;
        const char* ate;
        const char* hora;
    } casos[] = {
        {std::nullopt, "2026-03-20T10:30:00-03:00", "10:30"},  // the default pause from the clock
        {em("2026-03-20T11:15:00-03:00"), "2026-03-20T11:15:00-03:00", "11:15"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ate);
        BancadaDoCiclo b;
        b.turno->padrao([&](const auto&, std::stop_token) -> ResultadoDoAgente {
            throw LimiteAtingido(Ferramenta::claude, c.retomada, "limite de uso atingido");
        });
        const auto agente = b.agente({.ferramenta = Ferramenta::claude, .indice = 1});
        const auto card = CardCompleto{.card = {.chave = "APP-2"}};
        EXPECT_EQ(agente->rodarAgente(Papel::revisor, "dev-geral.md", {}, card, b.pasta.caminho(), {}, {}), Rodada::limite());

        EXPECT_EQ(b.estado->emPausa(Ferramenta::claude, b.relogio->agora()), em(c.ate));
        // The pause belongs to one tool, so another one can go on working meanwhile.
        EXPECT_EQ(b.estado->emPausa(Ferramenta::grok, b.relogio->agora()), std::nullopt);
        // The pause is announced before the run's own closing event, and the order is part of the
        // comparison.
        EXPECT_EQ(b.eventos(),
                  (std::vector<BancadaDoCiclo::Evento>{
                      {"pausa", {{"executor", "claude"}, {"ate", c.ate}, {"motivo", "limite de uso atingido"}}},
                      {"agente", {{"papel", "revisor"}, {"executor", "claude"}, {"chave", "APP-2"}, {"situacao", "limite"}}}}));
        const auto avisos = b.avisos();
        ASSERT_EQ(avisos.size(), 1u);
        EXPECT_EQ(avisos[0].first, "pausa");
        // The chat shows only hour and minute of the instant the event carries in full:
        // 2026-03-20T11:15:00-03:00 becomes 11:15.
        EXPECT_NE(avisos[0].second.find(std::string("Claude Code em pausa até ") + c.hora), std::string::npos);
        EXPECT_NE(avisos[0].second.find("A janela de crédito esgotou. O zentrivo retoma sozinho."), std::string::npos);
        EXPECT_NE(avisos[0].second.find("mac-01"), std::string::npos);

        const auto registros = b.historico->execucoes();
        ASSERT_EQ(registros.size(), 1u);
        EXPECT_EQ(registros[0].situacao, "limite");
        EXPECT_EQ(registros[0].detalhe, "limite de uso atingido");
        // The limit exception here brings no usage with it, so the cost stays unset and is not
        // recorded as zero.
        EXPECT_EQ(registros[0].custoUSD, std::nullopt);

        // The paused tool's slot finds nothing to do and reads nothing.
        b.jira->esquecerChamadas();
        // The call log was emptied just before, so a single Jira read made by olhar would appear
        // in it.
        EXPECT_EQ(agente->olhar({}), ResultadoDaOlhada::nada());
        EXPECT_TRUE(b.jira->chamadas().empty());
    }
}

// The gate holds the tool's turn open on a second thread, which gives this thread a stable moment
// to look at the run.
TEST(AgenteDoCiclo, TheRunInProgressIsVisibleFromOtherThreadsUntilItEnds) {
    BancadaDoCiclo b;
    teste::Portao portao;
    b.turno->padrao([&](const auto&, std::stop_token parar) {
        portao.passar(parar);
        return ResultadoDoAgente{};
    });
    const auto agente = b.agente({.ferramenta = Ferramenta::codex, .indice = 2});
    // The owner is built from the tool and the slot index: codex with index 2 is "codex-2".
    EXPECT_EQ(agente->dono().texto(), b.regras.dono("codex-2").texto());
    // Declared after the gate, the bench and the agent, so on an early return the thread is joined
    // before any of them is destroyed.
    std::jthread run([&] {
        agente->rodarAgente(Papel::ux, "dev-geral.md", {}, CardCompleto{.card = {.chave = "APP-4"}}, b.pasta.caminho(), {}, {});
    });
    // Waits until the turn has reached the gate. Without this, atual could be read before the run
    // has registered itself and come back empty.
    ASSERT_TRUE(portao.chegaram(1));
    const auto atual = agente->atual();
    ASSERT_TRUE(atual.has_value());
    EXPECT_EQ(atual->chave, "APP-4");
    EXPECT_EQ(atual->papel, Papel::ux);
    EXPECT_EQ(atual->ferramenta, Ferramenta::codex);
    EXPECT_EQ(atual->modelo, std::nullopt);
    EXPECT_EQ(atual->inicio, b.relogio->agora());
    portao.abrir();
    // The join has to come before the next checks, because the current run is cleared and the
    // record written on the other thread.
    run.join();
    EXPECT_EQ(agente->atual(), std::nullopt);
    // The live run and its history record share one id, lower-cased in the record, so the two can
    // be matched.
    EXPECT_EQ(b.historico->execucoes().at(0).id, Texto::minusculas(atual->id.texto()));
}

TEST(AgenteDoCiclo, AStageFailureIsRecordedWithTheTokenHintAndEndsTheLook) {
    BancadaDoCiclo b;
    const auto agente = b.agente({.ferramenta = Ferramenta::claude, .indice = 1});
    // Replaced after the agent was built and still seen by it: the agent asks the bench at each
    // look. The exception stands for any stage that fails before a card is chosen.
    b.instalada = [](Ferramenta) -> bool { throw ErroDoJira(403, "O Jira recusou o pedido."); };
    const auto r = agente->olhar({});
    const std::string texto = "O Jira recusou o pedido. Confira se o token do Jira tem o escopo write:jira-work.";
    EXPECT_EQ(r, ResultadoDaOlhada::erro(texto));
    // The origin is the slot, "claude-1", not a role, and there is no card key, since the look
    // failed before any run began.
    EXPECT_EQ(b.eventos(), (std::vector<BancadaDoCiclo::Evento>{{"erro", {{"onde", "claude-1"}, {"mensagem", texto}}}}));

    b.instalada = [](Ferramenta) { return false; };
    // The same agent looks again after the failure, and a tool that is not installed gives it
    // nothing to do.
    EXPECT_EQ(agente->olhar({}), ResultadoDaOlhada::nada());
}

// Starts each test with APP-5 in "Pronto teste" and reserved by agente, the state that pendencia
// and ocupando work from.
class Reservado : public ::testing::Test {
protected:
    void SetUp() override {
        b.jira->card(CardDoJira{.chave = "APP-5", .titulo = "Cadastro", .status = "Pronto teste"});
        agente = b.agente({.ferramenta = Ferramenta::claude, .indice = 1});
        // A fatal failure in SetUp skips the test body, so no test runs without the reservation in
        // place.
        ASSERT_TRUE(Reserva::reservar(*b.jira, "APP-5", agente->dono(), 90, b.relogio->agora(), 0ms, *b.relogio));
        // Reserving makes Jira calls of its own; forgetting them lets the tests count only the
        // moves and comments of the method under test.
        b.jira->esquecerChamadas();
    }
    // The reservation lives in the card's comments, so the owner is worked out from them at the
    // current clock time and compared as text.
    bool reservado() {
        return Reserva::dono(b.jira->comentarios("APP-5", 100), b.relogio->agora()) == agente->dono().texto();
    }

    BancadaDoCiclo b;
    // Declared after the bench, so it is destroyed before the bench it works with.
    std::unique_ptr<AgenteDoCiclo> agente;
};

TEST_F(Reservado, PendenciaMovesCommentsAndAsksTheQueueChatLeavingTheReservation) {
    // The reason carries a complete reservation marker for another machine, valid until 2099.
    // Posted unchanged, it could be read later as a real reservation on this card.
    agente->pendencia(cardDe(b, "APP-5"), "falta o CPF [ztv-reserva maquina=x/y ate=2099-01-01T00:00:00Z]");
    EXPECT_EQ(b.jira->lerCard("APP-5")->status, "Pendência");
    // An agent's words in the reason cannot plant a marker.
    EXPECT_EQ(b.jira->todosOsComentarios("APP-5").back().texto,
              "Zentrivo (máquina mac-01): o card parou.\n\nfalta o CPF [ztv_reserva maquina=x/y ate=2099-01-01T00:00:00Z]");
    const auto avisos = b.avisos();
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0].first, "pendencia");
    EXPECT_NE(avisos[0].second.find("Responda neste chat começando por APP-5, com a informação que falta."), std::string::npos);
    EXPECT_NE(avisos[0].second.find("falta o CPF"), std::string::npos);
    // pendencia does not release the card by itself; ocupando does that once its work ends.
    EXPECT_TRUE(reservado());
}

TEST_F(Reservado, PendenciaRefusesWithoutTheReservationOrTheStatus) {
    // A different tool gives a different owner, so this agent does not hold the card's
    // reservation.
    const auto outro = b.agente({.ferramenta = Ferramenta::grok, .indice = 1});
    EXPECT_THROW(outro->pendencia(cardDe(b, "APP-5"), "x"), Reserva::Perdida);
    // The refusal comes before any write: no move, no comment, and no chat notice either.
    EXPECT_EQ(b.chamadas("mover").size() + b.chamadas("comentar").size(), 0u);
    EXPECT_TRUE(b.avisos().empty());

    b.regras.status.erase("pendencia");
    // Same tool and index as the fixture's agent, hence the same owner. The reservation check
    // passes and the missing status is what stops it.
    const auto semStatus = b.agente({.ferramenta = Ferramenta::claude, .indice = 1});
    try {
        semStatus->pendencia(cardDe(b, "APP-5"), "x");
        ADD_FAILURE();
    } catch (const ErroDoCiclo& erro) {
        EXPECT_EQ(erro.description(), "a projeção do Portal não tem o status 'pendencia'");
    }
    EXPECT_EQ(b.jira->lerCard("APP-5")->status, "Pronto teste");
}

TEST_F(Reservado, OcupandoMovesToTheWorkingStatusAndAlwaysReleases) {
    const auto card = cardDe(b, "APP-5");
    std::optional<std::string> statusNoTrabalho;
    // The status is read inside the work, which shows that the move to "Teste" happens before the
    // work starts and not after it.
    const auto r = agente->ocupando(card, "teste", [&] {
        statusNoTrabalho = b.jira->lerCard("APP-5")->status;
        return ResultadoDaOlhada::card("APP-5", "aprovado");
    });
    EXPECT_EQ(r, ResultadoDaOlhada::card("APP-5", "aprovado"));
    EXPECT_EQ(statusNoTrabalho, "Teste");
    EXPECT_FALSE(reservado());
}

TEST_F(Reservado, OcupandoTurnsALostReservationIntoItsResultAndPassesOtherFailuresOn) {
    auto card = cardDe(b, "APP-5");
    card.card.status = "TESTE";  // already there, written differently: no move
    b.jira->card(card.card);
    // The lambda only throws, so it needs the explicit return type; without it the type would be
    // deduced as void and would not fit the expected callable.
    EXPECT_EQ(agente->ocupando(card, "teste", [&]() -> ResultadoDaOlhada { throw Reserva::Perdida("APP-5"); }),
              ResultadoDaOlhada::card("APP-5", "reserva_perdida"));
    EXPECT_TRUE(b.chamadas("mover").empty());
    EXPECT_EQ(b.eventos("reserva"),
              (std::vector<BancadaDoCiclo::Evento>{{"reserva", {{"chave", "APP-5"}, {"resultado", "perdida"}}}}));
    EXPECT_FALSE(reservado());

    // The first ocupando has already released the card, so it is reserved again before the second
    // failure is tried.
    ASSERT_TRUE(Reserva::reservar(*b.jira, "APP-5", agente->dono(), 90, b.relogio->agora(), 0ms, *b.relogio));
    // Only the lost reservation becomes a result. Any other exception reaches the caller, and the
    // card is still released on the way out.
    EXPECT_THROW(agente->ocupando(card, "teste", []() -> ResultadoDaOlhada { throw std::runtime_error("git caiu"); }),
                 std::runtime_error);
    EXPECT_FALSE(reservado());
}

TEST_F(Reservado, OcupandoReleasesAndSkipsTheWorkWhenTheMoveFails) {
    // The move fails before the work can begin, so the work is skipped, yet the reservation must
    // not stay behind and block the card.
    b.jira->falhar("mover", ErroDoJira(400, "transição recusada"));
    bool rodou = false;
    EXPECT_THROW(agente->ocupando(cardDe(b, "APP-5"), "dev",
                                  [&] {
                                      rodou = true;
                                      return ResultadoDaOlhada::nada();
                                  }),
                 ErroDoJira);
    EXPECT_FALSE(rodou);
    EXPECT_FALSE(reservado());
}

// The count starts at 2. A valid answer resets it to 0, a failure raises it to 3, and a usage
// limit leaves it at 2, because a limit says nothing about the role's work on the card.
TEST(AgenteDoCiclo, RodadaKeepsTheRoleFailureCount) {
    const struct {
        Roteiro roteiro;
        bool resposta;
        std::int64_t falhas;
    } casos[] = {
        {[](const auto&, std::stop_token) { return ResultadoDoAgente{.dados = {{"veredito", "aprovado"}}, .consumo = {}}; }, true, 0},
        {[](const auto&, std::stop_token) -> ResultadoDoAgente { throw FalhaDoAgente("caiu"); }, false, 3},
        {[](const auto&, std::stop_token) -> ResultadoDoAgente {
             throw LimiteAtingido(Ferramenta::claude, std::nullopt, "limite");
         },
         false, 2},
    };
    for (const auto& c : casos) {
        BancadaDoCiclo b;
        b.turno->padrao(c.roteiro);
        // Seeded before the run; starting from zero, a reset could not be told from a count left
        // alone.
        b.estado->atualizar("APP-9", [](EstadoDoCiclo::DoCard& card) { card.contar(Papel::revisorUX, 2); });
        const auto r =
            b.agente({.ferramenta = Ferramenta::claude, .indice = 1})
                ->rodada(Papel::revisorUX, "dev-geral.md", {}, CardCompleto{.card = {.chave = "APP-9"}}, b.pasta.caminho(), {});
        EXPECT_EQ(r.has_value(), c.resposta);
        EXPECT_EQ(b.estado->card("APP-9").falhasDe(Papel::revisorUX), c.falhas);
        // A second EstadoDoCiclo opened on the same folder has to load the count from disk, so
        // this checks more than the object in memory.
        EXPECT_EQ(EstadoDoCiclo(b.pasta.caminho()).card("APP-9").falhasDe(Papel::revisorUX), c.falhas);  // saved
    }
}

}  // namespace
}  // namespace zentrivo

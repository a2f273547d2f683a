/*
 * Runs looks of one analysis slot against a test bench and checks what each look leaves behind. A
 * look picks a queue card, reserves it through a Jira comment, runs the scripted agent, stores the
 * reply in the local record and then publishes it by commenting on the card, moving it and sending
 * chat notices. The bench's Jira, record, event log and chat notices are shared by the successive
 * looks of a test, so later looks depend on what earlier ones stored. The fixture configures the
 * bench before it builds the agent, and each test scripts the agent's reply before it looks.
 */
#include "Apoio/BancadaDoCiclo.hpp"
#include "Nucleo/Agentes/LimiteAtingido.hpp"
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"
#include "Nucleo/Ciclo/Analise.hpp"
#include "Nucleo/Ciclo/DonosEmUso.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"
#include "Nucleo/Jira/ADF.hpp"
#include "Nucleo/Teams/Mensagens.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zentrivo {
namespace {

using nlohmann::json;
using Evento = teste::BancadaDoCiclo::Evento;
using teste::TurnoRoteirizado;
using Turno = TurnoRoteirizado::Turno;

// The suggested executor differs from the Claude slot that runs the analysis, so events and
// messages can show that the two values are not mixed up.
const json pronto = {{"decisao", "pronto"},
                     {"porte", "medio"},
                     {"executor_sugerido", "codex"},
                     {"resumo", "Corrigir o login."},
                     {"arquivos_provaveis", {"src/login.cpp"}}};
const json faltaInformacao = {{"decisao", "falta_informacao"},
                              {"porte", "grande"},
                              {"executor_sugerido", "claude"},
                              {"resumo", "Falta o layout."},
                              {"perguntas", {"Qual tela?", "Qual cor?"}}};

// A queue card analysed by the slot claude-1 of this machine, against an in-memory Jira and a
// real repository (a bare remote and this machine's clone).
struct EtapaDeAnalise : ::testing::Test {
    // Google Test builds a new fixture for each test, so Jira, the stored records and the list of
    // runs start afresh every time.
    teste::BancadaDoCiclo bancada{{.repositorio = true}};
    std::unique_ptr<AgenteDoCiclo> agente;

    void SetUp() override {
        // Written with a space here, while a test card uses "Sub-tarefa" with a hyphen and must
        // still be kept out of the queue.
        bancada.regras.tiposForaDaFila = {"Sub tarefa"};
        bancada.regras.areasComDono = {"Financeiro", "RH"};
        // Lower case here, while the test card carries "Tela": the label has to match regardless
        // of case to select the screen prompt.
        bancada.regras.etiquetaUX = "tela";
        bancada.prompts = {{"analista.md", "Analise {{CARD}}\nAreas: {{AREAS_COM_DONO}}\nExecutores: {{EXECUTORES}}"},
                           {"analista-ux.md", "Tela {{CARD}}"}};
        // With grok reported as not installed, the executor list put into the prompt must read
        // "claude, codex".
        bancada.instalada = [](Ferramenta f) { return f != Ferramenta::grok; };
        agente = bancada.agente({.ferramenta = Ferramenta::claude, .indice = 1});
    }

    // One look yields one result: a card with its outcome, or nada when no card was analysed.
    ResultadoDaOlhada olhar() { return agente->analisar({}); }

    // Calling this again with the same key replaces the card, which is how a test changes a
    // description between looks.
    void card(const std::string& chave, const std::string& status, std::string descricao = "",
              std::vector<std::string> etiquetas = {}, std::string tipo = "História") {
        bancada.jira->card(CardDoJira{.chave = chave, .titulo = "Card " + chave, .descricao = std::move(descricao), .status = status,
                                      .tipo = std::move(tipo), .etiquetas = std::move(etiquetas)});
    }
    // The reply is the default for later runs too, so one call is enough for a test that runs the
    // agent several times.
    void responder(json dados) { bancada.turno->padrao(TurnoRoteirizado::responde(std::move(dados))); }
    // The card's comments without reservation markers, as Jira gives them back.
    std::vector<std::string> comentarios(const std::string& chave) const {
        std::vector<std::string> r;
        for (const Comentario& c : bancada.jira->todosOsComentarios(chave)) {
            if (!Reserva::eReserva(c.texto)) r.push_back(c.texto);
        }
        return r;
    }
    // Expected texts take the same trip through ADF and back as posted comments; comparing raw
    // text could fail on formatting alone.
    static std::string comoNoJira(const std::string& texto) { return ADF::paraTexto(ADF::deTexto(texto)); }
    // Counts agent runs, which tells a fresh analysis from a stored answer being reused.
    std::size_t turnos() const { return bancada.turno->turnos().size(); }
    std::vector<std::string> tiposDosAvisos() const {
        std::vector<std::string> r;
        for (const auto& [tipo, mensagem] : bancada.avisos()) r.push_back(tipo);
        return r;
    }
};

TEST_F(EtapaDeAnalise, ACardAnotherLocalSlotClaimsIsSkippedWithoutAJiraRequest) {
    card("APP-1", "Fila");
    card("APP-2", "Fila");
    responder(pronto);
    // The claim lasts as long as the returned object. It is taken under the agent's own machine
    // mark, because claims count only among slots with the same mark.
    auto outraVaga = DonosEmUso::doProcesso().tomarCard(agente->dono().marca, "APP-1");
    ASSERT_TRUE(outraVaga);
    // Drops the calls made during setup, so the loop below judges only what the look itself
    // requested.
    bancada.jira->esquecerChamadas();

    EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-2", "analisado"));
    // When a call has arguments, the first is compared with the card key; calls without arguments
    // name no card and are accepted.
    for (const auto& chamada : bancada.jira->chamadas()) {
        EXPECT_TRUE(chamada.argumentos.empty() || chamada.argumentos[0] != "APP-1") << chamada.operacao;
    }
    // Claims of another machine do not count, and the slot's own claim went with its look.
    auto deOutraMaquina = DonosEmUso::doProcesso().tomarCard("outra~00000000", "APP-1");
    // The claim is a temporary and is released at the end of this statement, so it proves APP-2 is
    // free without holding it.
    EXPECT_TRUE(DonosEmUso::doProcesso().tomarCard(agente->dono().marca, "APP-2"));
    // From here only the other machine's claim on APP-1 is still held, and the next look has to
    // ignore it.
    outraVaga.reset();
    EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-1", "analisado"));
}

TEST_F(EtapaDeAnalise, AReadyAnswerGoesToAuthorisationWithTheRequestLineAndTheChatIsAsked) {
    card("APP-3", "Fila", "", {}, "Sub-tarefa");
    card("APP-2", "Dev");
    card("APP-1", "Fila", "O login {{NOME}} quebra.");  // card text quoting a placeholder is analysed as written
    // Read before the look, because the expected messages are built from the card as it was in the
    // queue, and the look changes its status.
    const CardDoJira lido = *bancada.jira->lerCard("APP-1");
    responder(pronto);

    EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-1", "analisado"));

    EXPECT_EQ(bancada.status("APP-1"), "Autorização");
    const auto escritos = comentarios("APP-1");
    ASSERT_EQ(escritos.size(), 1u);
    EXPECT_EQ(escritos[0], comoNoJira(Analise::comentario(pronto, "mac-01")));
    EXPECT_TRUE(escritos[0].ends_with("\nAguardando autorização de um aprovador."));
    EXPECT_TRUE(bancada.marcadores("APP-1").empty());  // released

    const auto avisos = bancada.avisos();
    // Order matters: the request to the approvers comes first, then the card that reports the
    // analysis.
    ASSERT_EQ(tiposDosAvisos(), (std::vector<std::string>{"autorizacao", "analise"}));
    EXPECT_EQ(avisos[0].second, Mensagens::pedidoAutorizacao(lido, pronto, lido.link));
    EXPECT_EQ(avisos[1].second,
              Mensagens::cartao(lido, "analisado",
                                {.feito = "Corrigir o login.\nPorte: medio. Execução sugerida: Codex.\n"
                                          "Analisado por Claude Code na máquina mac-01.",
                                 .falta = "Sua autorização, pedida no chat da fila."}));

    // The answer is kept as text along with the published flag, the failure count and a mark of
    // the analysed data, which later looks use to recognise an unchanged card.
    const auto registro = bancada.estado->card("APP-1");
    EXPECT_EQ(registro.analise, AgenteDoCiclo::texto(pronto));
    EXPECT_TRUE(registro.publicada);
    EXPECT_EQ(registro.falhas, 0);
    ASSERT_TRUE(registro.marca);
    EXPECT_EQ(registro.marca->size(), 40u);

    // Asking for "reserva" and "erro" as well proves that neither was recorded. Three cards are
    // open but only APP-1 is eligible: APP-2 is in Dev and APP-3 has an excluded type.
    EXPECT_EQ(bancada.eventosDe({"fila", "reserva", "analise", "publicacao", "erro"}),
              (std::vector<Evento>{
                  {"fila", {{"abertos", "3"}, {"elegiveis", "APP-1"}}},
                  {"analise", {{"chave", "APP-1"}, {"decisao", "pronto"}, {"executor", "claude"}, {"executor_sugerido", "codex"}}},
                  {"publicacao", {{"chave", "APP-1"}, {"decisao", "pronto"}}},
              }));

    const auto turnos = bancada.turno->turnos();
    ASSERT_EQ(turnos.size(), 1u);
    EXPECT_EQ(turnos[0].papel, Papel::analista);
    // The brace after "Analise " is the start of the card data, so this checks both the chosen
    // template and that its placeholder was filled.
    EXPECT_TRUE(turnos[0].prompt.starts_with("Analise {"));  // "analista.md"
    EXPECT_NE(turnos[0].prompt.find("O login {{NOME}} quebra."), std::string::npos);
    EXPECT_NE(turnos[0].prompt.find("Areas: Financeiro, RH\nExecutores: claude, codex"), std::string::npos);
    // The analyst reads the remote base branch in the slot's own read-only worktree.
    EXPECT_EQ(turnos[0].em, bancada.pasta / "repos" / "analise-main-claude-1");
    EXPECT_EQ(teste::PastaTemporaria::ler(turnos[0].em / "README"), "primeira linha\n");
}

TEST_F(EtapaDeAnalise, AScreenCardMissingInformationGoesToPendingWithItsQuestions) {
    card("APP-1", "Fila", "Uma tela nova.", {"Tela"});
    const CardDoJira lido = *bancada.jira->lerCard("APP-1");
    responder(faltaInformacao);

    EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-1", "analisado"));

    // The label "Tela" selects this template, which has no area or executor placeholders.
    EXPECT_TRUE(bancada.turno->turnos().at(0).prompt.starts_with("Tela {"));  // "analista-ux.md"
    EXPECT_EQ(bancada.status("APP-1"), "Pendência");
    EXPECT_EQ(comentarios("APP-1"), std::vector<std::string>{comoNoJira(Analise::comentario(faltaInformacao, "mac-01"))});
    const auto avisos = bancada.avisos();
    // The first notice differs from the ready case, but the analysis card still follows it.
    ASSERT_EQ(tiposDosAvisos(), (std::vector<std::string>{"pendencia", "analise"}));
    EXPECT_EQ(avisos[0].second,
              Mensagens::pedidoPendencia(lido, {"Qual tela?", "Qual cor?"}, std::string("Falta o layout."), lido.link));
    EXPECT_EQ(avisos[1].second,
              Mensagens::cartao(lido, "pendencia",
                                {.feito = "Falta o layout.\nPorte: grande. Execução sugerida: Claude Code.\n"
                                          "Analisado por Claude Code na máquina mac-01.",
                                 .falta = "A informação pedida no chat da fila."}));
}

TEST_F(EtapaDeAnalise, AnUnchangedCardIsNotAnalysedTwiceAndAStoredAnswerIsPublishedWithoutARun) {
    card("APP-1", "Fila", "Descrição.");
    responder(pronto);
    // The failure applies to one call only: the second look moves the card without the test
    // clearing anything.
    bancada.jira->falhar("mover", ErroDoJira(403, "o Jira recusou a transição"));

    // The outcome describes the analysis, which succeeded and was stored, even though publishing
    // it failed.
    EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-1", "analisado"));
    EXPECT_EQ(bancada.status("APP-1"), "Fila");
    // Notices wait for the move, so nobody is asked to authorise a card that is still in the
    // queue.
    EXPECT_TRUE(bancada.avisos().empty());
    // For this 403 the recorded message is Jira's own text followed by a hint about the token's
    // scope.
    EXPECT_EQ(bancada.eventosDe({"erro"}),
              (std::vector<Evento>{{"erro",
                                    {{"onde", "publicacao"},
                                     {"chave", "APP-1"},
                                     {"mensagem", "o Jira recusou a transição Confira se o token do Jira tem o escopo write:jira-work."}}}}));
    EXPECT_FALSE(bancada.estado->card("APP-1").publicada);

    // The next look publishes the stored answer and goes on scanning: no run, no analysis card.
    EXPECT_EQ(olhar(), ResultadoDaOlhada::nada());
    EXPECT_EQ(turnos(), 1u);
    EXPECT_EQ(bancada.status("APP-1"), "Autorização");
    // Only the authorisation request is sent, since the analysis card belongs to a look that ran
    // the agent.
    EXPECT_EQ(tiposDosAvisos(), std::vector<std::string>{"autorizacao"});
    EXPECT_TRUE(bancada.estado->card("APP-1").publicada);
    EXPECT_TRUE(bancada.marcadores("APP-1").empty());

    // Back in the queue after publication (people moved it back): analysed again, same data.
    bancada.jira->mover("APP-1", "Fila");
    // The published flag is what separates this from the previous look: a stored answer is reused
    // only while it is unpublished, so here a second run is needed.
    EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-1", "analisado"));
    EXPECT_EQ(turnos(), 2u);
}

TEST_F(EtapaDeAnalise, TheThirdFailedRunParksTheCard) {
    card("APP-1", "Fila", "Descrição.");
    // A reply that arrives but does not fit the agreed format counts as a failed run, just like an
    // agent that exits with an error.
    responder({{"decisao", "talvez"}, {"porte", "medio"}, {"executor_sugerido", "claude"}});

    // After failures 1 and 2 the card stays in the queue with no stored answer, so the next look
    // tries it again although its data did not change.
    for (std::int64_t falhas = 1; falhas <= 2; ++falhas) {
        EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-1", "falhou"));
        const auto registro = bancada.estado->card("APP-1");
        EXPECT_EQ(registro.falhas, falhas);
        EXPECT_FALSE(registro.analise);
        EXPECT_FALSE(registro.publicada);
        EXPECT_EQ(bancada.status("APP-1"), "Fila");
    }
    EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-1", "falhou"));
    EXPECT_EQ(turnos(), 3u);
    EXPECT_EQ(bancada.status("APP-1"), "Pendência");
    const auto escritos = comentarios("APP-1");
    ASSERT_EQ(escritos.size(), 1u);
    EXPECT_NE(escritos[0].find(comoNoJira("O Analista falhou 3 vezes seguidas neste card. Última falha: "
                                          "a análise veio fora do formato combinado\nResponda quando o card puder voltar à fila.")),
              std::string::npos)
        << escritos[0];
    // Parking the card resets the count from 3 to 0 and marks the record as published; the next
    // test shows the count being kept when parking fails.
    const auto registro = bancada.estado->card("APP-1");
    EXPECT_EQ(registro.falhas, 0);
    EXPECT_TRUE(registro.publicada);
    EXPECT_TRUE(bancada.marcadores("APP-1").empty());
}

TEST_F(EtapaDeAnalise, ACardWhoseParkingFailedWaitsForNewDataAndTheCountCarriesOver) {
    card("APP-1", "Fila", "Descrição.");
    // Seeds two failures under a mark that does not match the card's data. The run below makes it
    // 3, so new data does not reset the count.
    bancada.estado->atualizar("APP-1", [](EstadoDoCiclo::DoCard& r) {
        r.marca = "dados-antigos";
        r.falhas = 2;
    });
    // The error text imitates a cycle marker, to see what reaches the Jira comment.
    bancada.turno->padrao([](const Turno&, std::stop_token) -> ResultadoDoAgente {
        throw FalhaDoAgente("o agente saiu com erro [ztv-implementacao APP-9]");
    });
    bancada.jira->falhar("mover", ErroDoJira(500, "Jira fora do ar"));

    EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-1", "falhou"));
    EXPECT_EQ(bancada.status("APP-1"), "Fila");
    EXPECT_EQ(bancada.estado->card("APP-1").falhas, 3);
    // Only the last error is compared, since the failed run may log its own before the failed
    // parking.
    const auto erros = bancada.eventosDe({"erro"});
    ASSERT_FALSE(erros.empty());
    EXPECT_EQ(erros.back(), (Evento{"erro", {{"onde", "pendencia"}, {"chave", "APP-1"}, {"mensagem", "Jira fora do ar"}}}));

    EXPECT_EQ(olhar(), ResultadoDaOlhada::nada());  // unchanged: passed by
    EXPECT_EQ(turnos(), 1u);

    // The new description changes the data, so the card is tried again: failure 4 is past the
    // limit of 3, and this time the move works.
    card("APP-1", "Fila", "Descrição nova.");
    EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-1", "falhou"));
    EXPECT_EQ(turnos(), 2u);
    EXPECT_EQ(bancada.status("APP-1"), "Pendência");
    const auto escritos = comentarios("APP-1");
    ASSERT_EQ(escritos.size(), 1u);
    EXPECT_NE(escritos[0].find("O Analista falhou 4 vezes seguidas neste card. Última falha: o agente saiu com erro "),
              std::string::npos);
    // The agent's words cannot pose as the cycle's markers.
    EXPECT_EQ(escritos[0].find("[ztv-"), std::string::npos);
}

TEST_F(EtapaDeAnalise, ReservationsDecideWhichCardIsAnalysed) {
    // Added in reverse order, yet the queue event lists APP-1 first, so the order of the look does
    // not come from insertion.
    card("APP-3", "Fila");
    card("APP-2", "Fila");
    card("APP-1", "Fila");
    bancada.reservaDeOutra("APP-1", bancada.relogio->agora() + std::chrono::minutes(60));
    // APP-2 leaves the queue while this slot reserves it.
    bancada.jira->antes([&](const teste::JiraEmMemoria::Chamada& chamada) {
        // Reservations are comments, so this fires after APP-2 was listed as eligible but before
        // its marker is written. The nested read is not a "comentar" operation, so it cannot set
        // off the change again.
        if (chamada.operacao != "comentar" || chamada.argumentos.at(0) != "APP-2") return;
        auto fora = *bancada.jira->lerCard("APP-2");
        fora.status = "Dev";
        bancada.jira->card(fora);
    });
    responder(pronto);

    EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-3", "analisado"));
    // The trace shows one look going past two cards: APP-1 is held elsewhere, APP-2 is found out
    // of the queue after being reserved, and APP-3 is analysed.
    EXPECT_EQ(bancada.eventosDe({"fila", "reserva", "analise", "publicacao"}),
              (std::vector<Evento>{
                  {"fila", {{"abertos", "3"}, {"elegiveis", "APP-1,APP-2,APP-3"}}},
                  {"reserva", {{"chave", "APP-1"}, {"resultado", "de_outra_maquina"}}},
                  {"reserva", {{"chave", "APP-2"}, {"resultado", "saiu_da_fila"}}},
                  {"analise", {{"chave", "APP-3"}, {"decisao", "pronto"}, {"executor", "claude"}, {"executor_sugerido", "codex"}}},
                  {"publicacao", {{"chave", "APP-3"}, {"decisao", "pronto"}}},
              }));
    EXPECT_EQ(bancada.marcadores("APP-1").size(), 1u);  // the other machine's, untouched
    // The slot withdraws its own marker once it sees that the card has left the queue.
    EXPECT_TRUE(bancada.marcadores("APP-2").empty());
    EXPECT_EQ(bancada.status("APP-2"), "Dev");
    EXPECT_EQ(turnos(), 1u);
}

TEST_F(EtapaDeAnalise, AUsageLimitLeavesTheCardsRecordAlone) {
    card("APP-1", "Fila");
    bancada.turno->padrao([&](const Turno&, std::stop_token) -> ResultadoDoAgente {
        throw LimiteAtingido(Ferramenta::claude, bancada.relogio->agora() + std::chrono::hours(2), "limite de uso");
    });
    EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-1", "aguardando_janela"));
    // Equal to an empty record: no failure is counted and no mark is stored, so hitting the limit
    // neither brings the card closer to parking nor makes it look already tried.
    EXPECT_EQ(bancada.estado->card("APP-1"), EstadoDoCiclo::DoCard{});
    EXPECT_EQ(bancada.status("APP-1"), "Fila");
    EXPECT_TRUE(bancada.marcadores("APP-1").empty());
}

TEST_F(EtapaDeAnalise, AReservationLostDuringTheRunKeepsTheAnswerForWhoeverHoldsTheCard) {
    card("APP-1", "Fila");
    // The swap happens inside the run, after the slot has reserved the card: its marker is deleted
    // and another machine's, valid for 60 minutes, takes its place.
    bancada.turno->padrao([&](const Turno&, std::stop_token) {
        for (const Comentario& c : bancada.marcadores("APP-1")) bancada.jira->apagarComentario("APP-1", c.id);
        bancada.reservaDeOutra("APP-1", bancada.relogio->agora() + std::chrono::minutes(60));
        return TurnoRoteirizado::resposta(pronto);
    });

    EXPECT_EQ(olhar(), ResultadoDaOlhada::card("APP-1", "analisado"));
    EXPECT_EQ(bancada.status("APP-1"), "Fila");
    EXPECT_TRUE(bancada.avisos().empty());
    // The reservation is checked again after the run; finding it lost stops the publication, so no
    // "publicacao" event appears.
    EXPECT_EQ(bancada.eventosDe({"reserva", "publicacao"}),
              (std::vector<Evento>{{"reserva", {{"chave", "APP-1"}, {"resultado", "perdida"}}}}));
    const auto registro = bancada.estado->card("APP-1");
    // The answer is stored but left unpublished, the same state from which an earlier test
    // publishes without another run.
    EXPECT_EQ(registro.analise, AgenteDoCiclo::texto(pronto));
    EXPECT_FALSE(registro.publicada);
    // The one marker left is the other machine's, so letting go of the card did not remove it.
    EXPECT_EQ(bancada.marcadores("APP-1").size(), 1u);
}

}  // namespace
}  // namespace zentrivo

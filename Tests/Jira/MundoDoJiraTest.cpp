// One Jira world behind both fakes: real clients (over HTTP) and in-memory ones see one project.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Apoio/JiraEmMemoria.hpp"
#include "Apoio/JiraFalso.hpp"
#include "Apoio/MundoDoJira.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Jira/ADF.hpp"
#include "Nucleo/Jira/Jira.hpp"

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using teste::erroDe;
using teste::JiraEmMemoria;
using teste::JiraFalso;
using teste::MundoDoJira;

Instante em(const char* texto) { return *Iso8601::ler(texto); }

std::vector<std::string> idsDe(const std::vector<Comentario>& lista) {
    std::vector<std::string> r;
    for (const Comentario& c : lista) r.push_back(c.id);
    return r;
}

std::vector<std::string> chavesDe(const std::vector<CardDoJira>& cards) {
    std::vector<std::string> r;
    for (const CardDoJira& c : cards) r.push_back(c.chave);
    return r;
}

// A shared world, the HTTP fake over it, one real client and one in-memory client.
struct Mesa {
    std::shared_ptr<MundoDoJira> mundo = std::make_shared<MundoDoJira>();
    JiraFalso falso{mundo};
    std::shared_ptr<Jira> real = falso.cliente();
    JiraEmMemoria memoria{mundo};

    Mesa() {
        memoria.autor("Máquina 2");
        for (const char* chave : {"AB-1", "AB-2"}) memoria.card(CardDoJira{.chave = chave, .titulo = std::string("Card ") + chave});
    }
};

TEST(MundoDoJira, ACommentWrittenByOneClientIsTheSameCommentForTheOther) {
    Mesa m;
    auto relogio = std::make_shared<teste::RelogioDeTeste>(em("2026-03-20T12:00:00Z"));
    m.falso.relogio(relogio);

    // Through the real client: the in-memory one reads the same id, text, author and date.
    const std::string texto = "Reservado [ztv-reserva maquina=m/claude-1 ate=2026-03-20T13:00:00Z]\n\n- passo um\n- passo dois";
    const std::string id = m.real->comentar("AB-1", texto);
    const std::vector<Comentario> vistos = m.memoria.comentarios("AB-1", 10);
    ASSERT_EQ(vistos.size(), 1u);
    EXPECT_EQ(vistos[0], (Comentario{.id = id, .autor = "Máquina de Testes", .criado = "2026-03-20T09:00:00.000-0300",
                                     .texto = ADF::paraTexto(ADF::deTexto(texto))}));
    // Kept as rich text, as the client sent it.
    EXPECT_EQ(m.mundo->comentarios("AB-1").at(0)["body"], ADF::deTexto(texto));

    // And back: the real client reads what the in-memory one wrote, newest first.
    relogio->avancar(1min);
    const std::string outro = m.memoria.comentar("AB-1", "resposta");
    EXPECT_EQ(m.real->comentarios("AB-1", 10), m.memoria.comentarios("AB-1", 10));
    EXPECT_EQ(m.real->comentarios("AB-1", 10).at(0),
              (Comentario{.id = outro, .autor = "Máquina 2", .criado = "2026-03-20T09:01:00.000-0300", .texto = "resposta"}));

    // Moves, new cards and removals made on one side are seen on the other.
    m.memoria.mover("AB-2", "em revisao");
    EXPECT_EQ(m.real->card("AB-2").card.status, "Em Revisão");
    const std::string nova = m.real->criar("Nova", "texto", "Tarefa", {"Geral"});
    EXPECT_EQ(m.memoria.card(nova).card.etiquetas, std::vector<std::string>{"Geral"});
    EXPECT_EQ(m.memoria.card(nova).card.criado, "2026-03-20T09:01:00.000-0300");
    m.real->apagarComentario("AB-1", id);
    EXPECT_EQ(idsDe(m.memoria.card("AB-1").comentarios), std::vector<std::string>{outro});
}

TEST(MundoDoJira, ServerClockFollowsTheWorldAndEachClientKeepsItsLatestAnswer) {
    Mesa m;
    // No clock: the fake's default header; the in-memory client knows no server time.
    m.real->comentarios("AB-1", 1);
    EXPECT_EQ(m.real->horaDoServidor(), em("2026-12-17T03:00:00Z"));
    EXPECT_EQ(m.memoria.horaDoServidor(), std::nullopt);

    auto relogio = std::make_shared<teste::RelogioDeTeste>(em("2026-03-20T12:00:00Z"));
    m.memoria.relogio(relogio, -10min);  // through either side: the world's clock
    EXPECT_EQ(m.memoria.horaDoServidor(), std::nullopt);  // no answer under this clock yet
    m.real->comentarios("AB-1", 1);
    m.memoria.comentarios("AB-1", 1);
    EXPECT_EQ(m.real->horaDoServidor(), em("2026-03-20T11:50:00Z"));
    EXPECT_EQ(m.memoria.horaDoServidor(), em("2026-03-20T11:50:00Z"));

    // Each client holds the reading of its own latest answer; the world, of anyone's.
    relogio->avancar(5min);
    m.real->comentarios("AB-1", 1);
    EXPECT_EQ(m.real->horaDoServidor(), em("2026-03-20T11:55:00Z"));
    EXPECT_EQ(m.memoria.horaDoServidor(), em("2026-03-20T11:50:00Z"));
    EXPECT_EQ(m.mundo->horaDaUltimaResposta(), em("2026-03-20T11:55:00Z"));

    // A header set on the fake wins over the clock until a clock is set there again.
    m.falso.hora("Thu, 17 Dec 2026 04:05:06 GMT");
    m.real->comentarios("AB-1", 1);
    EXPECT_EQ(m.real->horaDoServidor(), em("2026-12-17T04:05:06Z"));
    m.falso.relogio(relogio);
    m.real->comentarios("AB-1", 1);
    EXPECT_EQ(m.real->horaDoServidor(), em("2026-03-20T12:05:00Z"));

    // A fixed instant: every answer gives it, on both sides.
    m.memoria.hora(em("2026-12-17T04:00:00Z"));
    m.real->comentarios("AB-1", 1);
    EXPECT_EQ(m.real->horaDoServidor(), em("2026-12-17T04:00:00Z"));
    EXPECT_EQ(m.memoria.horaDoServidor(), em("2026-12-17T04:00:00Z"));
    m.memoria.comentar("AB-1", "x");
    EXPECT_EQ(m.real->comentarios("AB-1", 1).at(0).criado, "2026-12-17T01:00:00.000-0300");
}

TEST(MundoDoJira, LagHidesANewCommentFromTheNextReadsWhoeverReads) {
    struct Caso {
        const char* nome;
        std::function<std::string(Mesa&)> escrever;
    };
    const Caso casos[] = {
        {"real client", [](Mesa& m) { return m.real->comentar("AB-1", "novo"); }},
        {"in-memory client", [](Mesa& m) { return m.memoria.comentar("AB-1", "novo"); }},
        {"a person", [](Mesa& m) { return m.memoria.comentario("AB-1", "novo", "Ana"); }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Mesa m;
        const std::string antigo = m.memoria.comentario("AB-1", "antigo");
        m.falso.atraso(3);
        const std::string novo = caso.escrever(m);

        // Three reads, alternating sides and kinds of read, miss it; the fourth sees it.
        EXPECT_EQ(idsDe(m.real->comentarios("AB-1", 10)), std::vector<std::string>{antigo});
        EXPECT_EQ(idsDe(m.memoria.card("AB-1").comentarios), std::vector<std::string>{antigo});
        EXPECT_EQ(idsDe(m.real->card("AB-1").comentarios), std::vector<std::string>{antigo});
        EXPECT_EQ(idsDe(m.memoria.comentarios("AB-1", 10)), (std::vector<std::string>{novo, antigo}));
        EXPECT_EQ(idsDe(m.real->comentarios("AB-1", 10)), (std::vector<std::string>{novo, antigo}));
        // The test's own view sees everything at any time.
        EXPECT_EQ(m.memoria.todosOsComentarios("AB-1").size(), 2u);
    }

    // Reads of another card leave the lag of this one alone.
    Mesa m;
    m.memoria.atraso(1);
    const std::string id = m.real->comentar("AB-1", "novo");
    m.real->comentarios("AB-2", 10);
    m.memoria.card("AB-2");
    EXPECT_TRUE(m.memoria.comentarios("AB-1", 10).empty());
    EXPECT_EQ(idsDe(m.memoria.comentarios("AB-1", 10)), std::vector<std::string>{id});
}

TEST(MundoDoJira, CommentIdsAreOneSequenceAcrossCardsAndWriters) {
    Mesa m;
    JiraEmMemoria terceira(m.mundo);
    EXPECT_EQ(m.real->comentar("AB-1", "a"), "10001");
    EXPECT_EQ(m.memoria.comentar("AB-2", "b"), "10002");
    EXPECT_EQ(m.falso.comentario("AB-1", ADF::deTexto("c")), "10003");
    EXPECT_EQ(terceira.comentario("AB-2", "d"), "10004");
    // A removed id is never given again.
    m.real->apagarComentario("AB-2", "10004");
    EXPECT_EQ(terceira.comentar("AB-1", "e"), "10005");
    EXPECT_EQ(idsDe(terceira.todosOsComentarios("AB-1")), (std::vector<std::string>{"10001", "10003", "10005"}));
    EXPECT_EQ(idsDe(m.real->comentarios("AB-2", 10)), std::vector<std::string>{"10002"});
}

TEST(MundoDoJira, TheDefaultSearchIsTheSameOnBothSides) {
    Mesa m;
    for (const char* chave : {"AB-3", "AB-4", "AB-5"}) m.memoria.card(CardDoJira{.chave = chave});
    m.falso.card("AB-6", json{{"status", {{"name", "Cancelado"}}}});
    m.mundo->concluidos({"Concluído", "Cancelado"});
    m.real->mover("AB-2", "Concluído");
    m.memoria.mover("AB-1", "Em Andamento");  // the most recently updated now
    m.real->comentar("AB-3", "x");            // a comment updates the card too

    struct Caso {
        std::vector<std::string> somente;
        std::vector<std::string> chaves;
    };
    const Caso casos[] = {
        {{}, {"AB-3", "AB-1", "AB-5", "AB-4"}},
        {{"AB-2", "AB-4", "AB-1"}, {"AB-1", "AB-4"}},  // a done card stays out even when named
        {{"AB-6"}, {}},
        {{"AB-9"}, {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(::testing::PrintToString(caso.somente));
        JiraEmMemoria memoria(m.mundo, caso.somente);
        const auto real = m.falso.cliente(nullptr, caso.somente);
        EXPECT_EQ(chavesDe(real->buscar(std::nullopt, 50)), caso.chaves);
        EXPECT_EQ(chavesDe(memoria.buscar(std::nullopt, 50)), caso.chaves);
    }
    // Pages on the HTTP side, a limit on both.
    m.falso.tamanhoDaPagina(1);
    EXPECT_EQ(chavesDe(m.real->buscar(std::nullopt, 3)), (std::vector<std::string>{"AB-3", "AB-1", "AB-5"}));
    EXPECT_EQ(chavesDe(m.memoria.buscar(std::nullopt, 3)), (std::vector<std::string>{"AB-3", "AB-1", "AB-5"}));
    // A restriction the client refuses is refused by the in-memory one too.
    JiraEmMemoria ruim(m.mundo, {"AB-1) OR (project = X"});
    EXPECT_EQ(erroDe([&] { ruim.buscar(std::nullopt, 10); }),
              erroDe([&] { m.falso.cliente(nullptr, {"AB-1) OR (project = X"})->buscar(std::nullopt, 10); }));
}

TEST(MundoDoJira, RefusalsReadTheSameThroughEitherClient) {
    Mesa m;
    const std::vector<std::pair<const char*, std::function<void(OperacoesDoJira&)>>> operacoes{
        {"comentarios", [](OperacoesDoJira& j) { j.comentarios("AB-9", 5); }},
        {"comentar", [](OperacoesDoJira& j) { j.comentar("AB-9", "x"); }},
        {"card", [](OperacoesDoJira& j) { j.card("AB-9"); }},
        {"transicoes", [](OperacoesDoJira& j) { j.transicoes("AB-9"); }},
        {"mover", [](OperacoesDoJira& j) { j.mover("AB-9", "Concluído"); }},
        {"mover sem transição", [](OperacoesDoJira& j) { j.mover("AB-1", "Em Teste"); }},
        {"apagar comentário", [](OperacoesDoJira& j) { j.apagarComentario("AB-1", "777"); }},
        {"chave inválida", [](OperacoesDoJira& j) { j.card("AB-1/comment"); }},
    };
    for (const auto& [nome, operacao] : operacoes) {
        SCOPED_TRACE(nome);
        const std::optional<ErroDoJira> real = erroDe([&] { operacao(*m.real); });
        ASSERT_TRUE(real);
        EXPECT_EQ(erroDe([&] { operacao(m.memoria); }), real);
    }
    EXPECT_EQ(erroDe([&] { m.memoria.card("AB-9"); })->description(),
              R"(Jira respondeu 404 em GET /rest/api/3/issue/AB-9: {"errorMessages":["Issue does not exist or you do not have permission to see it."],"errors":{}})");
}

}  // namespace
}  // namespace zentrivo

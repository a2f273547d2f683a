#include "Apoio/BancadaDoCiclo.hpp"
#include "Nucleo/Ciclo/Ciclo.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using Evento = teste::BancadaDoCiclo::Evento;

void regrasDaAnalise(RegrasDoCiclo& regras) {
    regras.tiposForaDaFila = {"Sub tarefa"};
    regras.areasComDono = {"Financeiro", "RH"};
}

struct Recolher : ::testing::Test {
    teste::BancadaDoCiclo bancada;

    void SetUp() override { regrasDaAnalise(bancada.regras); }
    void card(const std::string& chave, const std::string& status, std::optional<std::string> tipo = "Tarefa",
              std::vector<std::string> etiquetas = {}) {
        bancada.jira->card(CardDoJira{.chave = chave, .titulo = chave, .status = status, .tipo = std::move(tipo), .etiquetas = std::move(etiquetas)});
    }
    Instante agora() const { return bancada.relogio->agora(); }
};

TEST_F(Recolher, MovesBackOnlyCardsStrandedAtBothChecks) {
    card("APP-1", "Dev");                                 // no marker at all
    card("APP-2", "Dev");                                 // a marker long expired
    card("APP-3", "Dev");                                 // live
    card("APP-4", "Dev");                                 // reserved again during the wait
    card("APP-5", "Dev");                                 // live at the first check, expired by the second
    card("APP-6", "dev", "Tarefa", {"financeiro"});       // owned area: stays in development
    card("APP-7", "Teste", "Tarefa", {"Financeiro"});     // ... but not in test
    card("APP-8", "Dev", "Sub-Tarefa");                   // a type the cycle never takes
    card("APP-10", "Pronto dev");
    bancada.reservaDeOutra("APP-2", agora() - 10min);
    bancada.reservaDeOutra("APP-3", agora() + 30min);
    // The grace is five minutes: two seconds of it left at the first check, none after the wait.
    bancada.reservaDeOutra("APP-5", agora() - Reserva::tolerancia + 2s);
    bancada.relogio->aoEsperar([&](std::chrono::milliseconds) {
        bancada.reservaDeOutra("APP-4", agora() + 90min);
        card("APP-9", "Dev");  // shows up only in the second search
    });

    const auto movidos = bancada.ciclo()->recolher({});

    EXPECT_EQ(movidos.size(), 3u);
    EXPECT_EQ(std::set<std::string>(movidos.begin(), movidos.end() - 1), (std::set<std::string>{"APP-1", "APP-2"}));
    EXPECT_EQ(movidos.back(), "APP-7");
    const std::map<std::string, std::string> esperado{
        {"APP-1", "Pronto dev"}, {"APP-2", "Pronto dev"}, {"APP-3", "Dev"}, {"APP-4", "Dev"},  {"APP-5", "Dev"},
        {"APP-6", "dev"},        {"APP-7", "Pronto teste"}, {"APP-8", "Dev"}, {"APP-9", "Dev"}, {"APP-10", "Pronto dev"}};
    for (const auto& [chave, status] : esperado) EXPECT_EQ(bancada.status(chave), status) << chave;

    std::vector<Evento> eventos;
    for (const std::string& chave : movidos) {
        eventos.push_back({"devolvido_a_fila", {{"chave", chave}, {"status", chave == "APP-7" ? "Pronto teste" : "Pronto dev"}}});
    }
    EXPECT_EQ(bancada.eventosDe({"devolvido_a_fila", "erro"}), eventos);
    // One settle wait per pass that found something.
    EXPECT_EQ(bancada.relogio->esperas(), (std::vector<std::chrono::milliseconds>{3000ms, 3000ms}));
}

TEST_F(Recolher, TheReferenceIsTheEarlierOfTheMachineAndJiraClocks) {
    // A marker that expired two minutes ago by the machine's clock.
    const struct {
        std::chrono::seconds desvioDoJira;
        bool movido;
    } casos[] = {
        {-10min, false},  // Jira's clock behind: still live by Jira's time
        {0s, true},
        {10min, true},  // Jira's clock ahead: the machine's own clock decides, it expired
    };
    for (const auto& c : casos) {
        teste::BancadaDoCiclo b;
        b.jira->relogio(b.relogio, c.desvioDoJira);
        b.jira->card(CardDoJira{.chave = "APP-1", .status = "Dev"});
        b.reservaDeOutra("APP-1", b.relogio->agora() - Reserva::tolerancia - 2min);
        const auto movidos = b.ciclo()->recolher({});
        EXPECT_EQ(movidos.size(), c.movido ? 1u : 0u) << c.desvioDoJira.count();
        EXPECT_EQ(b.status("APP-1"), c.movido ? "Pronto dev" : "Dev") << c.desvioDoJira.count();
    }
}

TEST_F(Recolher, PassesWithoutAWaitingStatusInTheProjectAreSkipped) {
    card("APP-1", "Dev");
    card("APP-2", "Teste");
    bancada.regras.status.erase("pronto_dev");             // not configured
    bancada.regras.status["pronto_teste"] = "Aguardando";  // configured, not in the project
    EXPECT_TRUE(bancada.ciclo()->recolher({}).empty());
    EXPECT_EQ(bancada.status("APP-1"), "Dev");
    EXPECT_EQ(bancada.status("APP-2"), "Teste");
    EXPECT_TRUE(bancada.chamadas("buscar").empty());
    EXPECT_TRUE(bancada.eventos().empty());
}

TEST_F(Recolher, AFailedPassRecordsWhyAndTheNextPassStillRuns) {
    card("APP-1", "Dev");
    card("APP-2", "Teste");
    bancada.jira->falhar("buscar", ErroDoJira(401, "o Jira recusou as credenciais"));
    EXPECT_EQ(bancada.ciclo()->recolher({}), std::vector<std::string>{"APP-2"});
    EXPECT_EQ(bancada.eventosDe({"erro"}),
              (std::vector<Evento>{{"erro",
                                    {{"onde", "recolher"},
                                     {"mensagem", "o Jira recusou as credenciais Confira se o token do Jira tem o escopo write:jira-work."}}}}));

    // A comment read failing at the second check ends the pass before any move; a network
    // failure carries its own text.
    teste::BancadaDoCiclo b;
    b.jira->card(CardDoJira{.chave = "APP-1", .status = "Dev"});
    b.relogio->aoEsperar([&](std::chrono::milliseconds) { b.jira->falhar("comentarios", ErroDoJira(std::nullopt, "sem rede")); });
    EXPECT_TRUE(b.ciclo()->recolher({}).empty());
    EXPECT_EQ(b.status("APP-1"), "Dev");
    EXPECT_EQ(b.eventosDe({"erro", "devolvido_a_fila"}),
              (std::vector<Evento>{{"erro", {{"onde", "recolher"}, {"mensagem", "sem rede"}}}}));
}

TEST_F(Recolher, AFailedMoveIsSkippedQuietly) {
    card("APP-1", "Dev");
    card("APP-2", "Dev");
    bancada.jira->falhar("mover", ErroDoJira(400, "sem transição"));
    const auto movidos = bancada.ciclo()->recolher({});
    ASSERT_EQ(movidos.size(), 1u);
    EXPECT_EQ(bancada.eventosDe({"erro"}), std::vector<Evento>{});
    EXPECT_EQ(bancada.eventosDe({"devolvido_a_fila"}).size(), 1u);
}

TEST_F(Recolher, ATeardownDuringTheWaitMovesNothing) {
    card("APP-1", "Dev");
    std::stop_source parar;
    bancada.relogio->aoEsperar([&](std::chrono::milliseconds) { parar.request_stop(); });
    EXPECT_TRUE(bancada.ciclo()->recolher(parar.get_token()).empty());
    EXPECT_EQ(bancada.status("APP-1"), "Dev");
}

}  // namespace
}  // namespace zentrivo

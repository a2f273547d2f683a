#include "Apoio/BancadaDoCiclo.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"

#include <gtest/gtest.h>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using teste::BancadaDoCiclo;

const auto papelDev = [](const CardDoJira&) -> std::optional<Papel> { return Papel::dev; };
const auto todos = [](const CardDoJira&) { return true; };

TEST(Proximo, KeepsOnlyCardsWaitingInTheStatusOfTypesAndAreasTheStageTakesNewestFirst) {
    BancadaDoCiclo t({.repositorio = true});
    t.regras.tiposForaDaFila = {"sub-TAREFA"};
    t.regras.areasComDono = {"Financeiro"};
    t.card("APP-1", "mais antigo", "Pronto dev");
    t.card("APP-2", "em outra fila", "Dev");
    t.jira->card(CardDoJira{.chave = "APP-3", .titulo = "subtarefa", .status = "Pronto dev", .tipo = "Sub_tarefa"});
    t.card("APP-4", "área com dono", "Pronto dev", {"financeiro"});
    t.card("APP-5", "status escrito de outro jeito", "PRONTO-dev");
    auto slot = t.agente({.ferramenta = Ferramenta::claude, .indice = 1});

    auto escolhido = slot->proximo("dev", "pronto_dev", papelDev, todos, {});
    ASSERT_TRUE(escolhido);
    EXPECT_EQ(escolhido->card.card.chave, "APP-5");
    EXPECT_EQ(escolhido->papel, Papel::dev);
    EXPECT_EQ(Reserva::donoAtual(*t.jira, "APP-5", t.relogio->agora()), slot->dono().texto());
    // Held cards count as taken: the next call goes on down the list.
    EXPECT_EQ(slot->proximo("dev", "pronto_dev", papelDev, [](const CardDoJira& c) { return c.chave != "APP-5"; }, {})
                  ->card.card.chave,
              "APP-1");

    // Review and test also takes cards of owned areas.
    t.card("APP-6", "teste com dono", "Pronto teste", {"Financeiro"});
    EXPECT_EQ(slot->proximo("teste", "pronto_teste", papelDev, todos, {})->card.card.chave, "APP-6");
}

TEST(Proximo, RefusedMovedAndLostCardsAreLeftAndTheNextOneIsTried) {
    BancadaDoCiclo t({.repositorio = true});
    t.card("APP-1", "um", "Pronto dev");
    t.card("APP-2", "dois", "Pronto dev");
    t.card("APP-3", "tres", "Pronto dev");
    t.card("APP-4", "quatro", "Pronto dev");
    t.reservaDeOutra("APP-4", t.relogio->agora() + 1h);
    // A person moves APP-3 away right after it is reserved; APP-2 is taken by another machine
    // between the reservation and the ownership check.
    bool lida3 = false;
    t.jira->antes([&](const teste::JiraEmMemoria::Chamada& c) {
        if (c.operacao == "card" && c.argumentos.at(0) == "APP-3" && !lida3) {
            lida3 = true;
            t.jira->mover("APP-3", "Dev");
        }
    });
    int leiturasDe2 = 0;
    t.jira->depois([&](const teste::JiraEmMemoria::Chamada& c) {
        if (c.operacao == "card" && c.argumentos.at(0) == "APP-2" && ++leiturasDe2 == 1) {
            // Another machine holds it now; ours is gone.
            for (const auto& com : t.jira->todosOsComentarios("APP-2")) t.jira->apagarComentario("APP-2", com.id);
            t.reservaDeOutra("APP-2", t.relogio->agora() + 1h);
        }
    });
    auto slot = t.agente({.ferramenta = Ferramenta::claude, .indice = 1});

    auto escolhido = slot->proximo("dev", "pronto_dev", papelDev, todos, {});
    ASSERT_TRUE(escolhido);
    EXPECT_EQ(escolhido->card.card.chave, "APP-1");
    const std::vector<BancadaDoCiclo::Evento> esperados = {
        {"reserva", {{"chave", "APP-4"}, {"resultado", "de_outra_maquina"}}},
        {"reserva", {{"chave", "APP-3"}, {"resultado", "saiu_da_fila"}}},
        {"reserva", {{"chave", "APP-2"}, {"resultado", "perdida"}}},
    };
    EXPECT_EQ(t.eventos("reserva"), esperados);
    EXPECT_EQ(t.marcadores("APP-3").size(), 0u);  // released
    EXPECT_EQ(t.marcadores("APP-4").size(), 1u);  // the other machine's only
}

TEST(Proximo, ARoleThatFailedThreeTimesParksTheCardAndClearsItsCount) {
    BancadaDoCiclo t({.repositorio = true});
    t.card("APP-1", "dois erros", "Pronto dev");
    t.card("APP-2", "tres erros", "Pronto dev");
    t.estado->atualizar("APP-1", [](EstadoDoCiclo::DoCard& c) { c.contar(Papel::dev, 2); });
    t.estado->atualizar("APP-2", [](EstadoDoCiclo::DoCard& c) {
        c.contar(Papel::dev, 3);
        c.contar(Papel::revisor, 3);
    });
    auto slot = t.agente({.ferramenta = Ferramenta::claude, .indice = 1});

    auto escolhido = slot->proximo("dev", "pronto_dev", papelDev, todos, {});
    ASSERT_TRUE(escolhido);
    EXPECT_EQ(escolhido->card.card.chave, "APP-1");
    EXPECT_EQ(t.status("APP-2"), "Pendência");
    EXPECT_EQ(t.comentarios("APP-2").back(),
              "Zentrivo (máquina mac-01): o card parou.\n\nO agente falhou 3 vezes seguidas neste card. Veja o log da "
              "máquina e responda quando o card puder voltar à fila.");
    EXPECT_EQ(t.estado->card("APP-2").falhasDe(Papel::dev), 0);
    EXPECT_EQ(t.estado->card("APP-2").falhasDe(Papel::revisor), 3);  // another role's count stays
    EXPECT_EQ(t.marcadores("APP-2").size(), 0u);
}

TEST(Proximo, TheWaitingStatusFallsBackToTheWorkingOneAndWithNeitherThePickFails) {
    // The rules name "Pronto teste", but the project's Jira has no such status.
    BancadaDoCiclo t({.quadro = {"Fila", "Pendência", "Dev", "Teste", "Feito"}, .repositorio = true});
    t.card("APP-1", "ja em teste", "Teste");
    auto slot = t.agente({.ferramenta = Ferramenta::claude, .indice = 1});
    EXPECT_EQ(slot->proximo("teste", "pronto_teste", papelDev, todos, {})->card.card.chave, "APP-1");

    t.regras.status.erase("teste");
    auto semTeste = t.agente({.ferramenta = Ferramenta::claude, .indice = 2});
    try {
        semTeste->proximo("teste", "pronto_teste", papelDev, todos, {});
        FAIL() << "sem erro";
    } catch (const ErroDoCiclo& e) {
        EXPECT_EQ(e.description(), "a projeção do Portal não tem o status 'teste'");
    }
}

// The review entry's rules, seen through the card it ends up working on (without a branch on
// the remote the review parks it at once).
TEST(Proximo, ReviewRolesAndTheExecutorMarkerDecideWhichSlotReviewsACard) {
    BancadaDoCiclo t({.repositorio = true});
    t.card("APP-1", "feito pelo claude", "Pronto teste");
    t.jira->comentario("APP-1", "Desenvolvido pelo agente Dev Geral no Claude Code (máquina m). [ztv-executor=claude]");
    t.card("APP-2", "tela", "Pronto teste", {"TELA"});
    t.regras.papeisDoCodex = {Papel::revisorUX};

    // A codex slot without the reviewer role leaves APP-1 and takes the screen card as
    // screen reviewer (its agent has no script: the run fails).
    auto codex = t.agente({.ferramenta = Ferramenta::codex, .indice = 1});
    auto r = codex->revisar(std::stop_token{});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, ResultadoDaOlhada::card("APP-2", "falhou"));
    EXPECT_EQ(t.turno->turnos().back().papel, Papel::revisorUX);
    EXPECT_EQ(t.status("APP-2"), "Teste");
    EXPECT_EQ(t.estado->card("APP-2").falhasDe(Papel::revisorUX), 1);
    EXPECT_EQ(t.estado->card("APP-2").falhasDe(Papel::revisor), 0);

    // Claude built APP-1: a claude slot never reviews it, a grok slot does.
    t.jira->mover("APP-2", "Feito");
    EXPECT_EQ(t.agente({.ferramenta = Ferramenta::claude, .indice = 1})->revisar(std::stop_token{}), std::nullopt);
    EXPECT_EQ(t.agente({.ferramenta = Ferramenta::grok, .indice = 1})->revisar(std::stop_token{}),
              ResultadoDaOlhada::card("APP-1", "pendencia"));
    EXPECT_EQ(t.comentarios("APP-1").back(),
              "Zentrivo (máquina mac-01): o card parou.\n\nO card está em teste, mas não há branch dele no repositório.");
    EXPECT_EQ(t.marcadores("APP-1").size(), 0u);
}

}  // namespace
}  // namespace zentrivo

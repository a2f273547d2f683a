/*
 * Checks when a slot goes on to the next card and when it stops, by running the cycle against an
 * in-memory bench. The fixture scripts the analyst so that a given action fires during the first
 * run. Each case then starts a pass, waits for it to finish and compares two traces: how often the
 * analyst ran and which stage results were recorded. Since the action runs inside the agent's
 * turn, a stop condition meets a run already under way.
 */
#include "Apoio/BancadaDoCiclo.hpp"
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const json pronto = {{"decisao", "pronto"},
                     {"porte", "medio"},
                     {"executor_sugerido", "codex"},
                     {"resumo", "Corrigir o login."},
                     {"arquivos_provaveis", {"src/login.cpp"}}};

// One claude slot over two queue cards, analysed for real (in-memory Jira, real repository);
// something happens while the first card's analyst runs.
struct Vaga {
    teste::BancadaDoCiclo b{{.repositorio = true}};
    std::shared_ptr<Ciclo> ciclo;
    std::shared_ptr<Ciclo> proprio;  // the object itself, to wait for it after a drop
    std::atomic<int> turnos{0};

    // The callback fires once, in the first turn, and before the optional throw. The script
    // captures this, so a Vaga must stay at its address while the cycle can still run.
    explicit Vaga(std::function<void(Vaga&)> duranteOPrimeiro, bool falhar = false) {
        b.prompts["analista.md"] = "Analise {{CARD}}";
        for (const char* chave : {"APP-1", "APP-2"}) {
            b.jira->card(
                CardDoJira{.chave = chave, .titulo = std::string("Card ") + chave, .status = "Fila", .tipo = "História"});
        }
        // With a single slot the cards are worked one after the other, so a final turn count of 1
        // means the second card was not started.
        b.estado->definirAgentes({.grok = 0, .claude = 1, .codex = 0});
        b.turno->roteiro(Ferramenta::claude, Papel::analista,
                         [this, duranteOPrimeiro, falhar](const auto&, std::stop_token) -> ResultadoDoAgente {
                             if (turnos++ == 0) duranteOPrimeiro(*this);
                             if (falhar) throw FalhaDoAgente("o analista caiu");
                             return ResultadoDoAgente{.dados = pronto, .consumo = {}};
                         });
        ciclo = b.ciclo();
        proprio = ciclo->shared_from_this();
    }

    std::vector<std::string> etapas() const {
        std::vector<std::string> r;
        for (const auto& [_, campos] : b.eventos("etapas")) r.push_back(campos.at("resultado"));
        return r;
    }
};

TEST(LacoDasVagas, ASlotLooksAgainAfterUsefulWorkUntilAStopCondition) {
    {
        SCOPED_TRACE("nothing happens: both cards in one task, then a look that finds nothing");
        Vaga v([](Vaga&) {});
        v.ciclo->passada();
        ASSERT_TRUE(v.ciclo->aguardar(20s));
        EXPECT_EQ(v.turnos, 2);
        ASSERT_EQ(v.etapas().size(), 3u);
        EXPECT_EQ(v.etapas()[2], "nada");
    }
    {
        SCOPED_TRACE("a failed run ends the slot; the next pass starts it again");
        Vaga v([](Vaga&) {}, true);
        v.ciclo->passada();
        ASSERT_TRUE(v.ciclo->aguardar(20s));
        EXPECT_EQ(v.turnos, 1);
        ASSERT_EQ(v.etapas().size(), 1u);
        EXPECT_TRUE(v.etapas()[0].ends_with(", \"falhou\")")) << v.etapas()[0];
        v.ciclo->passada();
        ASSERT_TRUE(v.ciclo->aguardar(20s));
        // The first pass left the count at 1, so 2 or more proves that the second pass ran the
        // analyst again.
        EXPECT_GE(v.turnos, 2);
    }
    const struct {
        const char* nome;
        std::function<void(Vaga&)> acao;
    } paradas[] = {
        {"the machine is paused", [](Vaga& v) { v.ciclo->pausar("ana", ""); }},
        {"the grant lapses", [](Vaga& v) { v.b.concessaoVencida = true; }},
        {"the slot is no longer configured",
         [](Vaga& v) {
             v.ciclo->definirAgentes({.grok = 0, .claude = 0, .codex = 0}, "painel");
             // The run it is finishing is still listed.
             const auto runs = v.ciclo->emExecucao();
             // A fatal assertion returns from this lambda alone: it guards the index below, while
             // the test body goes on.
             ASSERT_EQ(runs.size(), 1u);
             EXPECT_EQ(runs[0].papel, Papel::analista);
         }},
        {"the cycle is let go",
         [](Vaga& v) {
             v.ciclo->largar();
             v.ciclo.reset();
         }},
    };
    for (const auto& p : paradas) {
        SCOPED_TRACE(p.nome);
        Vaga v(p.acao);
        // Goes through proprio because the last case resets ciclo during the run.
        v.proprio->passada();
        ASSERT_TRUE(v.proprio->aguardar(20s));
        EXPECT_EQ(v.turnos, 1);
        ASSERT_EQ(v.etapas().size(), 1u);
        // The condition does not cut the run short: its result is still recorded as analysed, and
        // only a further look is missing.
        EXPECT_TRUE(v.etapas()[0].ends_with(", \"analisado\")")) << v.etapas()[0];
        EXPECT_NE(v.proprio->agente("claude-1"), nullptr);
        EXPECT_TRUE(v.proprio->emExecucao().empty());
    }
}

}  // namespace
}  // namespace zentrivo

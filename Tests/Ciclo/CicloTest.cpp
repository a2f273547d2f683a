/*
 * Checks how a cycle fills its slots, refuses to start work, reports what is running and shuts
 * down, plus the named-task runner on its own. The tests replace the `instalada` hook, which a
 * slot calls during its look, to count looks or to hold them at a gate. The usual path is to start
 * a pass, wait for the gate's arrivals, assert on the busy state, open the gate, and call
 * `aguardar` before reading final events. Slots run on other threads, so results are read after
 * that wait and compared without relying on finishing order.
 */
#include "Apoio/BancadaDoCiclo.hpp"
#include "Apoio/Fios.hpp"
#include "Apoio/Portao.hpp"
#include "Nucleo/Agentes/LimiteAtingido.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Tarefas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using teste::BancadaDoCiclo;
using teste::Portao;

// An upper bound for waits that should end much sooner; it is reached only when something hangs,
// so raising it does not slow a passing run.
constexpr auto prazo = 20s;

// Takes one field from each event and sorts the values, because slots finish in no fixed order. An
// event lacking the field contributes an empty string, so the result has as many entries as there
// were events.
std::vector<std::string> campos(const std::vector<BancadaDoCiclo::Evento>& eventos, const std::string& campo) {
    std::vector<std::string> r;
    for (const auto& [_, c] : eventos) r.push_back(c.count(campo) ? c.at(campo) : "");
    std::sort(r.begin(), r.end());
    return r;
}

// Slots come out grouped by tool in the order grok, claude, codex, numbered from 1 within each
// tool. A tool with a count of zero contributes none.
TEST(Ciclo, SlotNamesFollowTheStoredCountsClampedPerTool) {
    BancadaDoCiclo b;
    const auto ciclo = b.ciclo();
    const auto nomesDe = [](const std::vector<Vaga>& vagas) {
        std::vector<std::string> nomes;
        for (const Vaga& vaga : vagas) nomes.push_back(vaga.nome());
        return nomes;
    };
    EXPECT_EQ(nomesDe(ciclo->vagas()), (std::vector<std::string>{"grok-1", "claude-1", "codex-1"}));

    // Written straight to the state, behind the cycle's back: `vagas` must read the stored counts
    // on each call and not keep those it started with.
    b.estado->definirAgentes({.grok = 0, .claude = 2, .codex = 1});
    EXPECT_EQ(ciclo->vagas(), (std::vector<Vaga>{{.ferramenta = Ferramenta::claude, .indice = 1},
                                                 {.ferramenta = Ferramenta::claude, .indice = 2},
                                                 {.ferramenta = Ferramenta::codex, .indice = 1}}));
    EXPECT_EQ(nomesDe(ciclo->vagas()), (std::vector<std::string>{"claude-1", "claude-2", "codex-1"}));

    // Above the limit: stored and named as 32; the summary tells the stored counts.
    ciclo->pausar("painel", "");
    EXPECT_EQ(ciclo->definirAgentes({.grok = 40, .claude = 0, .codex = 1}, "painel"), "agentes: grok 32, claude 0, codex 1");
    const auto nomes = nomesDe(ciclo->vagas());
    // 40 is cut to 32, and 32 grok + 0 claude + 1 codex gives 33 slots. Index 31 is therefore the
    // last grok and index 32 the single codex.
    ASSERT_EQ(nomes.size(), 33u);
    EXPECT_EQ(nomes[31], "grok-32");
    EXPECT_EQ(nomes[32], "codex-1");
    EXPECT_EQ(b.estado->agentes(), (AgentesConfig{.grok = 32, .claude = 0, .codex = 1}));
    EXPECT_EQ(b.eventos("agentes").back().second,
              (std::map<std::string, std::string>{{"agentes", "agentes: grok 32, claude 0, codex 1"}, {"por", "painel"}}));
}

TEST(Ciclo, BlockReasonAsksTheGrantOnlyWhenNotPaused) {
    BancadaDoCiclo b;
    const auto ciclo = b.ciclo();
    EXPECT_EQ(ciclo->bloqueio(), std::nullopt);
    EXPECT_EQ(b.concessoesPerguntadas, 1);

    b.concessaoVencida = true;
    EXPECT_EQ(ciclo->bloqueio(), "concessao_vencida");

    ciclo->pausar("ana", "almoço");
    // The two calls above already asked about the grant, so the counter restarts here. Staying at
    // zero shows that the pause is tested first and ends the check, even though the grant has
    // lapsed as well.
    b.concessoesPerguntadas = 0;
    EXPECT_EQ(ciclo->bloqueio(), "pausada");
    EXPECT_EQ(b.concessoesPerguntadas, 0);
}

// A look held in `instalada` keeps its slot busy until the gate opens.
TEST(Ciclo, PassStartsOneTaskPerIdleSlotReturnsAtOnceAndNeverStartsABusySlotTwice) {
    BancadaDoCiclo b;
    Portao portao;
    b.instalada = [&](Ferramenta) {
        portao.passar();
        return true;
    };
    b.estado->definirAgentes({.grok = 0, .claude = 2, .codex = 1});
    const auto ciclo = b.ciclo();

    ciclo->passada();  // returns with every look still held at the gate
    // Two claude slots and one codex make three arrivals. Waiting for them ensures that all three
    // are busy before the next passes try to start them again.
    ASSERT_TRUE(portao.chegaram(3));
    ciclo->passada();
    ciclo->passada();
    // A slot's `etapas` event is recorded once its look ends, so none may exist while the gate is
    // closed.
    EXPECT_EQ(b.eventos("etapas").size(), 0u);

    portao.abrir();
    ASSERT_TRUE(ciclo->aguardar(prazo));
    // One look per slot: a second task for a busy name would have looked too.
    EXPECT_EQ(portao.chegadas(), 3);
    EXPECT_EQ(campos(b.eventos("etapas"), "agente"), (std::vector<std::string>{"claude-1", "claude-2", "codex-1"}));
    EXPECT_EQ(campos(b.eventos("etapas"), "resultado"), (std::vector<std::string>{"nada", "nada", "nada"}));

    // Idle again: the next pass starts them all again, reusing their slot objects.
    const auto claude1 = ciclo->agente("claude-1");
    ciclo->passada();
    ASSERT_TRUE(ciclo->aguardar(prazo));
    // The gate stays open after `abrir`, so the second round goes straight through: 3 earlier
    // arrivals plus 3 new ones.
    EXPECT_EQ(portao.chegadas(), 6);
    // The same pointer, not merely the same name: whatever a slot object holds carries over from
    // one pass to the next.
    EXPECT_EQ(ciclo->agente("claude-1"), claude1);
}

TEST(Ciclo, PausedMachineStartsNothingAndResumeRunsAPass) {
    BancadaDoCiclo b;
    std::atomic<int> olhadas{0};
    b.instalada = [&](Ferramenta) {
        ++olhadas;
        return false;
    };
    const auto ciclo = b.ciclo();

    ciclo->pausar("portal", "");
    EXPECT_EQ(b.estado->pausada(), (EstadoDoCiclo::Pausa{"portal", "", b.relogio->agora()}));
    ciclo->passada();
    EXPECT_EQ(ciclo->definirAgentes({.grok = 2, .claude = 0, .codex = 1}, "portal"), "agentes: grok 2, claude 0, codex 1");
    ASSERT_TRUE(ciclo->aguardar(prazo));
    EXPECT_EQ(olhadas, 0);
    EXPECT_EQ(b.concessoesPerguntadas, 0);
    // Exactly one event, from the explicit `passada`. Changing the counts while paused is saved
    // and summarised but adds no blocked pass of its own.
    EXPECT_EQ(b.eventos("passada"), (std::vector<BancadaDoCiclo::Evento>{{"passada", {{"bloqueio", "pausada"}}}}));
    EXPECT_EQ(ciclo->situacao().situacao, "pausada");

    b.relogio->avancar(10min);
    // No `passada` call follows: the looks counted below come from the pass that resuming starts
    // by itself, using the counts saved during the pause.
    ciclo->retomar("portal");
    ASSERT_TRUE(ciclo->aguardar(prazo));
    EXPECT_EQ(b.estado->pausada(), std::nullopt);
    // The pause ran from T to T+10min, so the instant asked about, T+5min, lies inside it. The
    // state must still remember a pause that is already over.
    EXPECT_TRUE(b.estado->naPausa(b.relogio->agora() - 5min));
    EXPECT_EQ(olhadas, 3);  // grok-1, grok-2, codex-1
    EXPECT_EQ(campos(b.eventos("etapas"), "agente"), (std::vector<std::string>{"codex-1", "grok-1", "grok-2"}));
    EXPECT_EQ(campos(b.eventos("maquina_pausada"), "por"), (std::vector<std::string>{"portal"}));
    EXPECT_EQ(campos(b.eventos("maquina_retomada"), "por"), (std::vector<std::string>{"portal"}));
}

TEST(Ciclo, LapsedGrantBlocksThePass) {
    BancadaDoCiclo b;
    b.concessaoVencida = true;
    const auto ciclo = b.ciclo();
    ciclo->passada();
    ASSERT_TRUE(ciclo->aguardar(prazo));
    // Compares the whole event list, not just one kind, so an `etapas` event from any slot would
    // also fail the test.
    EXPECT_EQ(b.eventos(), (std::vector<BancadaDoCiclo::Evento>{{"passada", {{"bloqueio", "concessao_vencida"}}}}));
}

TEST(Ciclo, PauseRecordsWhoAndWhyAndCountsAreClampedAndSummarised) {
    BancadaDoCiclo b;
    const auto ciclo = b.ciclo();
    ciclo->pausar("", "sem motivo");
    // An empty name is replaced in the stored pause, while the event keeps the empty string it was
    // given. The event also leaves out the reason.
    EXPECT_EQ(b.estado->pausada()->por, "não informado");
    EXPECT_EQ(b.eventos("maquina_pausada").back().second, (std::map<std::string, std::string>{{"por", ""}}));

    // Pausing a machine that is already paused replaces the stored reason instead of being
    // ignored.
    ciclo->pausar("portal", "deploy");
    EXPECT_EQ(b.estado->pausada()->motivo, "deploy");
    EXPECT_EQ(ciclo->definirAgentes(AgentesConfig{.grok = 2, .claude = 0, .codex = 1}, "portal"),
              "agentes: grok 2, claude 0, codex 1");
}

// The slot's look runs an agent (as a stage would) whose turn waits at the gate.
TEST(Ciclo, StatusAndSnapshotShowTheRunOfABusySlot) {
    BancadaDoCiclo b;
    b.estado->definirAgentes({.grok = 0, .claude = 1, .codex = 0});
    Portao portao;
    b.turno->roteiro(Ferramenta::claude, Papel::revisor, [&](const auto&, std::stop_token parar) {
        portao.passar(parar);
        return ResultadoDoAgente{};
    });
    // The hook needs the cycle, which does not exist yet, so it reads this pointer when called. It
    // is weak so that the hook does not keep the cycle alive, and it must be set before the first
    // pass.
    std::weak_ptr<Ciclo> fraco;
    std::atomic<bool> jaRodou{false};
    b.instalada = [&](Ferramenta) {
        // The exchange lets just the first call run an agent; later calls skip straight to the
        // answer, so the hook starts one run however often it is asked.
        if (!jaRodou.exchange(true)) {
            const auto card = CardCompleto{.card = CardDoJira{.chave = "APP-7"}};
            fraco.lock()->agente("claude-1")->rodarAgente(Papel::revisor, "dev-geral.md", {}, card, b.pasta.caminho(), {}, {});
        }
        return false;
    };
    const auto ciclo = b.ciclo();
    fraco = ciclo;
    EXPECT_EQ(ciclo->situacao().situacao, "livre");

    ciclo->passada();
    ASSERT_TRUE(portao.chegaram(1));
    const auto situacao = ciclo->situacao();
    EXPECT_EQ(situacao.situacao, "trabalhando");
    EXPECT_EQ(situacao.versao, "1.2.3");
    EXPECT_EQ(situacao.projeto, "APP");
    EXPECT_EQ(situacao.agentesConfig, (AgentesConfig{.grok = 0, .claude = 1, .codex = 0}));
    ASSERT_EQ(situacao.agentesEmExecucao.size(), 1u);
    const auto& run = situacao.agentesEmExecucao[0];
    EXPECT_EQ(run.agente, Ferramenta::claude);
    EXPECT_EQ(run.card, "APP-7");
    EXPECT_EQ(run.papel, "revisor");
    EXPECT_EQ(run.inicio, b.relogio->agora());
    // The id must already be lower case, since it equals its own lower-cased copy, and 36
    // characters is the length of a UUID written with hyphens.
    EXPECT_EQ(run.execucaoId, Texto::minusculas(run.execucaoId));
    EXPECT_EQ(run.execucaoId.size(), 36u);

    const auto retrato = ciclo->retrato(Fuso::local());
    EXPECT_EQ(retrato.erro, std::nullopt);
    EXPECT_EQ(retrato.maquina, "mac-01");
    ASSERT_EQ(retrato.emExecucao.size(), 1u);
    EXPECT_EQ(retrato.emExecucao[0].chave, "APP-7");
    EXPECT_EQ(retrato.emExecucao[0].papel, Papel::revisor);
    EXPECT_EQ(retrato.trabalhando(Ferramenta::claude), 1);

    // The pause is set before the gate opens, and `pausada` is then reported in place of
    // `trabalhando`.
    ciclo->pausar("ana", "");
    EXPECT_EQ(ciclo->situacao().situacao, "pausada");

    portao.abrir();
    ASSERT_TRUE(ciclo->aguardar(prazo));
    // The run must leave both the cycle's list and the reported situation once its task ends, or a
    // finished card would go on being shown as in progress.
    EXPECT_TRUE(ciclo->emExecucao().empty());
    EXPECT_TRUE(ciclo->situacao().agentesEmExecucao.empty());
}

TEST(Ciclo, UsageLimitPausesTheToolForEverySlotOfIt) {
    BancadaDoCiclo b;
    b.turno->roteiro(Ferramenta::claude, Papel::dev, [](const auto&, std::stop_token) -> ResultadoDoAgente {
        // No reset time is given with the limit, so the pause falls back to the 30 minutes checked
        // below.
        throw LimiteAtingido(Ferramenta::claude, std::nullopt, "limite de uso");
    });
    b.estado->definirAgentes({.grok = 0, .claude = 2, .codex = 0});
    std::atomic<int> olhadas{0};
    b.instalada = [&](Ferramenta) {
        ++olhadas;
        return true;
    };
    const auto ciclo = b.ciclo();
    // This first pass creates the slot objects, so that `agente` has something to return
    // afterwards. The board is empty, so no stage reaches the scripted limit yet.
    ciclo->passada();
    ASSERT_TRUE(ciclo->aguardar(prazo));
    // claude-1 meets the limit (as a stage would run it); then neither claude slot works.
    const auto claude1 = ciclo->agente("claude-1");
    ASSERT_NE(claude1, nullptr);
    const auto rodada =
        claude1->rodarAgente(Papel::dev, "dev-geral.md", {}, CardCompleto{.card = {.chave = "APP-3"}}, b.pasta.caminho(), {}, {});
    EXPECT_EQ(rodada, AgenteDoCiclo::Rodada::limite());
    EXPECT_EQ(b.estado->emPausa(Ferramenta::claude, b.relogio->agora()), b.relogio->agora() + 30min);

    // Forgets the calls of the first pass, made while the tool was still usable, so that the exact
    // list below covers the second pass alone.
    b.jira->esquecerChamadas();
    const int antes = olhadas;
    ciclo->passada();
    ASSERT_TRUE(ciclo->aguardar(prazo));
    // Both slots still look once each, but the pause belongs to the tool: claude-2 is held back
    // although it was claude-1 that met the limit.
    EXPECT_EQ(olhadas - antes, 2);
    // Jira hears only from the recovery task (the stranded-card passes over an empty project).
    std::vector<std::string> operacoes;
    for (const auto& chamada : b.jira->chamadas()) operacoes.push_back(chamada.operacao);
    EXPECT_EQ(operacoes, (std::vector<std::string>{"statusDoProjeto", "buscar", "buscar"}));
    const auto etapas = b.eventos("etapas");
    EXPECT_EQ(etapas.back().second.at("resultado"), "nada");
}

TEST(Ciclo, ProjectStatusesAreReadOncePerPassBySlotsAndRecoveryAlike) {
    BancadaDoCiclo b;  // grok-1, claude-1 and codex-1, an empty board
    const auto ciclo = b.ciclo();
    // The second round shows that the status list is shared within a pass and not kept between
    // passes: it has to be read again, and again just once.
    for (int passada = 1; passada <= 2; ++passada) {
        b.jira->esquecerChamadas();
        ciclo->passada();
        ASSERT_TRUE(ciclo->aguardar(prazo));
        std::map<std::string, int> operacoes;
        for (const auto& chamada : b.jira->chamadas()) ++operacoes[chamada.operacao];
        EXPECT_EQ(operacoes["statusDoProjeto"], 1) << "passada " << passada;
        // Every slot looked for review and development work, and the recovery task took both
        // of its steps: eight stage queues in all, each one status lookup.
        EXPECT_GE(operacoes["buscar"], 8) << "passada " << passada;
    }
}

TEST(Ciclo, TeardownWaitsForEveryRunningTaskAndStartsNoMore) {
    BancadaDoCiclo b;
    Portao portao;
    b.instalada = [&](Ferramenta) {
        // Called without a stop token, so a stop request cannot release the look; it ends when the
        // gate opens, which forces teardown to really wait.
        portao.passar();
        return false;
    };
    const auto ciclo = b.ciclo();
    ciclo->passada();
    ASSERT_TRUE(portao.chegaram(3));

    // Runs on another thread because `encerrar` blocks until the looks end, and this thread is the
    // one that has to open the gate.
    auto encerrado = std::async(std::launch::async, [&] { ciclo->encerrar(); });
    portao.abrir();
    ASSERT_EQ(encerrado.wait_for(prazo), std::future_status::ready);
    // Every slot finished its look before teardown returned.
    EXPECT_EQ(b.eventos("etapas").size(), 3u);

    ciclo->passada();
    // A zero wait succeeds only if nothing is running, so the pass after teardown started no task;
    // the arrival count staying at 3 confirms it.
    EXPECT_TRUE(ciclo->aguardar(0ms));
    EXPECT_EQ(portao.chegadas(), 3);
}

TEST(Ciclo, ADroppedCycleFinishesItsLooksAndItsOwnersStayBusyMeanwhile) {
    BancadaDoCiclo b;
    Portao portao;
    b.instalada = [&](Ferramenta) {
        portao.passar();
        return false;
    };
    b.estado->definirAgentes({.grok = 0, .claude = 1, .codex = 0});
    auto velho = b.ciclo();
    // Watches the old cycle without owning it, so the test can tell when the last reference, held
    // by its task, is gone.
    std::weak_ptr<Ciclo> fraco = velho->shared_from_this();
    velho->passada();
    ASSERT_TRUE(portao.chegaram(1));
    // `largar` comes before the reset and, unlike `encerrar`, returns while the look is still held
    // at the gate.
    velho->largar();
    velho.reset();  // its task keeps the object
    ASSERT_FALSE(fraco.expired());

    // A new cycle of the same machine: claude-1 still runs in the old one.
    const auto novo = b.ciclo();
    novo->passada();
    ASSERT_TRUE(novo->aguardar(prazo));
    // Still the single arrival from the old cycle: busy slot names are known across cycles of this
    // bench, so the new one skips claude-1 and its own wait ends with nothing to do.
    EXPECT_EQ(portao.chegadas(), 1);
    EXPECT_TRUE(b.eventos("etapas").empty());

    portao.abrir();
    // The old cycle ends on its task's thread once that task is done.
    const auto limite = std::chrono::steady_clock::now() + prazo;
    while (!fraco.expired() && std::chrono::steady_clock::now() < limite) std::this_thread::yield();
    ASSERT_TRUE(fraco.expired());

    novo->passada();
    ASSERT_TRUE(novo->aguardar(prazo));
    // One look from the old cycle and one from the new: the name became free once the old task was
    // done.
    EXPECT_EQ(portao.chegadas(), 2);
}

TEST(Tarefas, OneTaskPerNameFailuresAreContainedAndTeardownStopsThem) {
    Tarefas tarefas;
    std::atomic<int> rodaram{0};
    Portao portao;
    ASSERT_TRUE(tarefas.iniciarSeLivre("a", [&](std::stop_token parar) {
        portao.passar(parar);
        ++rodaram;
    }));
    // A busy name is refused with false and the work is dropped, not queued. Had it run later,
    // `rodaram` would end at 2 instead of 1.
    EXPECT_FALSE(tarefas.iniciarSeLivre("a", [&](std::stop_token) { ++rodaram; }));
    ASSERT_TRUE(tarefas.iniciarSeLivre("falha", [](std::stop_token) { throw std::runtime_error("x"); }));
    ASSERT_TRUE(portao.chegaram(1));
    EXPECT_TRUE(tarefas.emCurso("a"));
    // A zero wait acts as a poll: it reports false while "a" is held, whatever has become of the
    // failing task.
    EXPECT_FALSE(tarefas.aguardar(0ms));

    // The failing task still leaves its entry; a stop ends the one waiting at the gate.
    tarefas.encerrar();
    EXPECT_EQ(rodaram, 1);
    EXPECT_TRUE(tarefas.nomes().empty());
    EXPECT_FALSE(tarefas.iniciarSeLivre("b", [&](std::stop_token) { ++rodaram; }));
}

TEST(Tarefas, ATaskThatEndsItsOwnerIsNeverJoinedByItselfAndLeavesNoThread) {
    // Taken before any task exists, as the baseline that the thread count must return to at the
    // end.
    const auto antes = teste::fiosDoProcesso();
    auto tarefas = std::make_unique<Tarefas>();
    Portao portao;
    std::atomic<bool> soltou{false};
    ASSERT_TRUE(tarefas->iniciarSeLivre("dona", [&](std::stop_token) {
        portao.passar();
        // Destroys the runner from inside one of its own tasks. Joining every thread here would
        // make this one wait for itself, so the destructor has to treat the calling thread
        // differently.
        tarefas.reset();  // the owner ends on its own task's thread
        soltou = true;
    }));
    ASSERT_TRUE(tarefas->iniciarSeLivre("outra", [&](std::stop_token parar) { portao.passar(parar); }));
    // Both tasks must be under way before the gate opens, so that the runner is destroyed while it
    // still has a second task to deal with.
    ASSERT_TRUE(portao.chegaram(2));
    portao.abrir();
    // The flag is set after `reset` returns, so seeing it proves that the destructor finished on
    // the task's thread; the next check then covers the threads left behind.
    EXPECT_TRUE(teste::esperarAte([&] { return soltou.load(); }));
    EXPECT_TRUE(teste::fiosAte(antes));
}

}  // namespace
}  // namespace zentrivo

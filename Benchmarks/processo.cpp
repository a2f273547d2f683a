#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "Nucleo/Agentes/RodarAgente.hpp"
#include "Nucleo/Plataforma/Processo.hpp"

using namespace zentrivo;
using namespace std::chrono_literals;

// Spawn-and-wait latency of a trivial program. The goal: the process core's run costs at most
// 1.5 times the bare posix_spawn + waitpid below.
static void BM_PosixSpawnEWaitpid(benchmark::State& state) {
    char programa[] = "/bin/true";
    char* argv[] = {programa, nullptr};
    char* envp[] = {nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, programa, nullptr, nullptr, argv, envp) != 0) std::abort();
        int estado;
        waitpid(pid, &estado, 0);
        benchmark::DoNotOptimize(estado);
    }
}
BENCHMARK(BM_PosixSpawnEWaitpid)->UseRealTime();

static void BM_ProcessoRodar(benchmark::State& state) {
    Processo::Pedido pedido{.programa = "/bin/true", .tempo = 30s, .novoGrupo = true};
    for (auto _ : state) {
        auto fim = Processo::rodar(pedido);
        benchmark::DoNotOptimize(fim);
    }
}
BENCHMARK(BM_ProcessoRodar)->UseRealTime();

static void BM_RodarAgente(benchmark::State& state) {
    for (auto _ : state) {
        auto r = rodarAgente("/bin/true", {}, "/", {}, std::nullopt, 30s);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RodarAgente)->UseRealTime();

// 256 MB on each output at once while 64 MB of input is consumed: all three pipes stay busy.
static void BM_VazaoDosCanos(benchmark::State& state) {
    const std::string n = std::to_string(256 << 20);
    Processo::Pedido pedido{
        .programa = "/bin/sh",
        .argumentos = {"-c", "cat >/dev/null & head -c " + n + " /dev/zero >&2 & head -c " + n + " /dev/zero; wait"},
        .ambiente = {{"PATH", "/usr/bin:/bin"}},
        .entrada = std::string(64 << 20, 'x'),
        .tempo = 120s,
    };
    for (auto _ : state) {
        auto fim = Processo::rodar(pedido);
        if (fim.saida.size() != (256u << 20) || fim.erro.size() != (256u << 20)) state.SkipWithError("short output");
    }
    state.SetBytesProcessed(state.iterations() * (512ll << 20));
}
BENCHMARK(BM_VazaoDosCanos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();

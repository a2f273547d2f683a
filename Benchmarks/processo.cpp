#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "Nucleo/Agentes/RodarAgente.hpp"
#include "Nucleo/Plataforma/Processo.hpp"

using namespace zentrivo;
using namespace std::chrono_literals;

// Spawn-and-wait latency of a trivial program. The goal: the process core's run costs at most
// 1.5 times the bare posix_spawn + waitpid. The two alternate within one loop, so machine load
// falls on both alike and their ratio stays put; each is timed on its own and reported in
// microseconds per run, with their ratio (the benchmark's own time is the pair's).
static void lancarEEsperar() {
    char programa[] = "/bin/true";
    char* argv[] = {programa, nullptr};
    char* envp[] = {nullptr};
    pid_t pid;
    if (posix_spawn(&pid, programa, nullptr, nullptr, argv, envp) != 0) std::abort();
    int estado;
    waitpid(pid, &estado, 0);
    benchmark::DoNotOptimize(estado);
}

static void BM_ProcessoRodarContraPosixSpawn(benchmark::State& state) {
    const Processo::Pedido pedido{.programa = "/bin/true", .tempo = 30s, .novoGrupo = true};
    std::chrono::steady_clock::duration nu{}, nucleo{};
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        lancarEEsperar();
        const auto b = std::chrono::steady_clock::now();
        auto fim = Processo::rodar(pedido);
        const auto c = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fim);
        nu += b - a;
        nucleo += c - b;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["posix_spawn_us"] = std::chrono::duration<double, std::micro>(nu).count() / n;
    state.counters["rodar_us"] = std::chrono::duration<double, std::micro>(nucleo).count() / n;
    state.counters["razao"] = std::chrono::duration<double>(nucleo) / std::chrono::duration<double>(nu);
}
BENCHMARK(BM_ProcessoRodarContraPosixSpawn)->UseRealTime();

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

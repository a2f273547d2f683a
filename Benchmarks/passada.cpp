// The cost of one cycle pass with 1, 8 and 32 slots per tool: starting every idle slot's task
// (the looks find nothing at once), and the pass over slots that are all busy (checks only).
// The pass never waits for a look, so both should grow by a small, flat amount per slot.

#include <benchmark/benchmark.h>

#include "Apoio/BancadaDoCiclo.hpp"
#include "Apoio/Portao.hpp"

#include <chrono>
#include <cstdint>
#include <memory>

using namespace zentrivo;

namespace {

void configurar(teste::BancadaDoCiclo& b, std::int64_t porFerramenta) {
    b.estado->definirAgentes({.grok = porFerramenta, .claude = porFerramenta, .codex = porFerramenta});
}

void BM_PassadaComVagasOciosas(benchmark::State& state) {
    teste::BancadaDoCiclo b;
    b.instalada = [](Ferramenta) { return false; };
    configurar(b, state.range(0));
    const auto ciclo = b.ciclo();
    for (auto _ : state) {
        ciclo->passada();
        state.PauseTiming();
        ciclo->aguardar();
        state.ResumeTiming();
    }
    state.counters["vagas"] = static_cast<double>(3 * state.range(0));
    state.counters["por_vaga"] =
        benchmark::Counter(static_cast<double>(3 * state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
}

void BM_PassadaComVagasOcupadas(benchmark::State& state) {
    teste::BancadaDoCiclo b;
    teste::Portao portao;
    b.instalada = [&](Ferramenta) {
        portao.passar({}, std::chrono::minutes(10));
        return false;
    };
    configurar(b, state.range(0));
    const auto ciclo = b.ciclo();
    ciclo->passada();
    portao.chegaram(static_cast<int>(3 * state.range(0)));
    for (auto _ : state) ciclo->passada();
    portao.abrir();
    ciclo->aguardar();
    state.counters["por_vaga"] =
        benchmark::Counter(static_cast<double>(3 * state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PassadaComVagasOciosas)->Arg(1)->Arg(8)->Arg(32)->UseRealTime();
BENCHMARK(BM_PassadaComVagasOcupadas)->Arg(1)->Arg(8)->Arg(32)->UseRealTime();

BENCHMARK_MAIN();

#include <benchmark/benchmark.h>

#include "Nucleo/Base/Registro.hpp"

using namespace zentrivo;

// Cost of one formatted log line with a private value, captured (no syslog I/O).
static void BM_LinhaDoRegistro(benchmark::State& state) {
    Registro::Captura captura;
    auto log = Registro::logger("bench");
    for (auto _ : state) {
        log.info("card {} movido para {} em {} s", Privado{"ABC-123"}, std::string("feito"), 12.5);
    }
}
BENCHMARK(BM_LinhaDoRegistro);

BENCHMARK_MAIN();

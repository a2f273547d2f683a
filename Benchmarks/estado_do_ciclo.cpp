// The cycle state file with 1k, 10k and 100k card records (the record map is never pruned):
// one `atualizar` (encode the whole state, write it to a temporary file, flush, rename, flush
// the folder), and the encoding alone. Per-record time and the file size show whether a
// rewrite stays linear in the number of records.

#include <benchmark/benchmark.h>

#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace zentrivo;

namespace {

// N records shaped like an analysed, published card: fingerprint, answer, counters.
EstadoDoCiclo::Dados dados(std::int64_t n) {
    EstadoDoCiclo::Dados d;
    for (std::int64_t i = 1; i <= n; ++i) {
        d.cards["APP-" + std::to_string(i)] = EstadoDoCiclo::DoCard{
            .marca = std::string(40, 'a'),
            .analise = R"({"arquivos_provaveis":["src\/login.cpp"],"decisao":"pronto","executor_sugerido":"codex",)"
                       R"("porte":"medio","resumo":"Corrigir o login quando a senha expira."})",
            .publicada = true,
            .falhas = 0,
            .falhasDev = 0,
        };
    }
    return d;
}

void porRegistro(benchmark::State& state, std::int64_t n, std::size_t bytes) {
    state.counters["registros"] = static_cast<double>(n);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["por_registro"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_Atualizar(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    teste::PastaTemporaria pasta;
    pasta.escrever(std::string(EstadoDoCiclo::arquivo), EstadoDoCiclo::codificar(dados(n)));
    EstadoDoCiclo estado(pasta.caminho());
    std::int64_t i = 0;
    for (auto _ : state) {
        estado.atualizar("APP-" + std::to_string(i++ % n + 1), [](EstadoDoCiclo::DoCard& registro) { registro.falhas += 1; });
    }
    porRegistro(state, n, static_cast<std::size_t>(std::filesystem::file_size(estado.caminho())));
}
BENCHMARK(BM_Atualizar)->ArgName("registros")->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Codificar(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const EstadoDoCiclo::Dados d = dados(n);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string texto = EstadoDoCiclo::codificar(d);
        bytes = texto.size();
        benchmark::DoNotOptimize(texto.data());
    }
    porRegistro(state, n, bytes);
}
BENCHMARK(BM_Codificar)->ArgName("registros")->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

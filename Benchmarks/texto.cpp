// Cuts and repairs on large texts: the cuts must cost the same whatever the text's length
// (they look at no more than N+1 characters), the repair and the JSON writer must stay linear.
#include <benchmark/benchmark.h>

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <string>

namespace {

using namespace zentrivo;

std::string textoGrande(std::size_t bytes) {
    std::string s;
    const std::string pedaco = "a\xC3\xA7\xC3\xA3o e\xCC\x81 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ";
    while (s.size() < bytes) s += pedaco;
    return s;
}

void cortado40(benchmark::State& estado) {
    const std::string texto = textoGrande(static_cast<std::size_t>(estado.range(0)));
    for (auto _ : estado) benchmark::DoNotOptimize(Texto::cortado(texto, 40));
}
BENCHMARK(cortado40)->Arg(1 << 10)->Arg(1 << 20)->Arg(1 << 24);

void ultimos300(benchmark::State& estado) {
    const std::string texto = textoGrande(static_cast<std::size_t>(estado.range(0)));
    for (auto _ : estado) benchmark::DoNotOptimize(Texto::ultimos(texto, 300));
}
BENCHMARK(ultimos300)->Arg(1 << 10)->Arg(1 << 20)->Arg(1 << 24);

void reparado(benchmark::State& estado) {
    std::string texto = textoGrande(static_cast<std::size_t>(estado.range(0)));
    texto[texto.size() / 2] = '\xFF';
    for (auto _ : estado) benchmark::DoNotOptimize(Texto::reparado(texto));
    estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations()) * static_cast<int64_t>(texto.size()));
}
BENCHMARK(reparado)->Arg(1 << 20);

void escreverJson(benchmark::State& estado) {
    nlohmann::json linhas = nlohmann::json::array();
    for (int i = 0; i < 1500; ++i)
        linhas.push_back({{"id", "execucoes:r" + std::to_string(i) + ":0"}, {"custo_usd", 0.125 * i},
                          {"detalhe", textoGrande(300)}, {"url", "https://x.example/a/b"}});
    for (auto _ : estado) benchmark::DoNotOptimize(Json::escrever(linhas, Json::Barras::simples));
}
BENCHMARK(escreverJson);

}  // namespace

BENCHMARK_MAIN();

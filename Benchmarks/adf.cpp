// Rich-text conversion on large documents: both directions must stay linear in the size.
#include <benchmark/benchmark.h>

#include <string>

#include "Nucleo/Jira/ADF.hpp"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// About 2 MB of text in paragraphs, lists, a table and many empty paragraphs.
json documentoGrande() {
    json conteudo = json::array();
    const std::string frase = "Uma linha de descrição com acentos, https://x.test/a e um pouco mais de texto. ";
    for (int i = 0; i < 4000; ++i) {
        conteudo.push_back({{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", frase + frase + frase}}}}});
        conteudo.push_back({{"type", "paragraph"}});
        conteudo.push_back({{"type", "bulletList"},
                            {"content", {{{"type", "listItem"}, {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", frase}}}}}}}}}}});
    }
    return {{"type", "doc"}, {"version", 1}, {"content", conteudo}};
}

void paraTexto(benchmark::State& estado) {
    const json doc = documentoGrande();
    for (auto _ : estado) benchmark::DoNotOptimize(zentrivo::ADF::paraTexto(doc));
}
BENCHMARK(paraTexto)->Unit(benchmark::kMillisecond);

void deTexto(benchmark::State& estado) {
    const std::string texto = zentrivo::ADF::paraTexto(documentoGrande());
    for (auto _ : estado) benchmark::DoNotOptimize(zentrivo::ADF::deTexto(texto));
}
BENCHMARK(deTexto)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

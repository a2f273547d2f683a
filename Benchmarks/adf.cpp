// Rich-text conversion on large documents at three sizes (about 0.5, 1 and 2 MB of text in
// paragraphs, lists and many empty paragraphs): both directions must stay linear in the size,
// which the fitted complexity and the bytes per second at each size show. Each checks, outside
// the timed loop, that the conversion kept every paragraph.
#include <benchmark/benchmark.h>

#include "Conferencia.hpp"
#include "Nucleo/Jira/ADF.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace {

using nlohmann::json;
using zentrivo::bancada::conferir;

const std::string frase = "Uma linha de descrição com acentos, https://x.test/a e um pouco mais de texto. ";

// `grupos` times: a paragraph of three sentences, an empty paragraph, a one-item list.
json documento(std::int64_t grupos) {
    json conteudo = json::array();
    for (std::int64_t i = 0; i < grupos; ++i) {
        conteudo.push_back({{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", frase + frase + frase}}}}});
        conteudo.push_back({{"type", "paragraph"}});
        conteudo.push_back({{"type", "bulletList"},
                            {"content", {{{"type", "listItem"}, {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", frase}}}}}}}}}}});
    }
    return {{"type", "doc"}, {"version", 1}, {"content", conteudo}};
}

// How many times the sentence appears in a text: four per group when nothing was lost.
std::int64_t frases(const std::string& texto) {
    const std::string_view nucleo = "Uma linha de descrição com acentos";
    std::int64_t n = 0;
    for (std::size_t p = texto.find(nucleo); p != std::string::npos; p = texto.find(nucleo, p + nucleo.size())) ++n;
    return n;
}

void paraTexto(benchmark::State& estado) {
    const json doc = documento(estado.range(0));
    std::string texto;
    for (auto _ : estado) {
        texto = zentrivo::ADF::paraTexto(doc);
        benchmark::DoNotOptimize(texto.data());
    }
    conferir(frases(texto) == 4 * estado.range(0), "o texto perdeu parágrafos");
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) * static_cast<std::int64_t>(texto.size()));
    estado.SetComplexityN(static_cast<std::int64_t>(texto.size()));
}
BENCHMARK(paraTexto)
    ->ArgName("grupos")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void deTexto(benchmark::State& estado) {
    const std::string texto = zentrivo::ADF::paraTexto(documento(estado.range(0)));
    json doc;
    for (auto _ : estado) {
        doc = zentrivo::ADF::deTexto(texto);
        benchmark::DoNotOptimize(doc);
    }
    conferir(frases(zentrivo::ADF::paraTexto(doc)) == 4 * estado.range(0), "o documento perdeu parágrafos");
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) * static_cast<std::int64_t>(texto.size()));
    estado.SetComplexityN(static_cast<std::int64_t>(texto.size()));
}
BENCHMARK(deTexto)->ArgName("grupos")->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();

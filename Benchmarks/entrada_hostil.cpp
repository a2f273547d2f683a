// Outside text shaped to make a reader quadratic: each reader gets n and 4n bytes of the same
// shape, and its time must grow about 4 times, not 16.
#include <benchmark/benchmark.h>

#include "Nucleo/Agentes/Mascara.hpp"
#include "Nucleo/Jira/ADF.hpp"
#include "Nucleo/Teams/Mensagens.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace zentrivo;
using nlohmann::json;

json paragrafo(const std::string& texto) {
    return json{{"type", "doc"}, {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", texto}}}}}}}};
}

std::string repetido(std::string_view pedaco, std::size_t bytes) {
    std::string s;
    s.reserve(bytes + pedaco.size());
    while (s.size() < bytes) s += pedaco;
    return s;
}

// A Jira line of blanks that ends in a letter: the trailing-space trim.
void adfLinhaDeEspacos(benchmark::State& estado) {
    const json doc = paragrafo(std::string(static_cast<std::size_t>(estado.range(0)), ' ') + "x");
    for (auto _ : estado) benchmark::DoNotOptimize(ADF::paraTexto(doc));
    estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}
BENCHMARK(adfLinhaDeEspacos)->Arg(4 << 10)->Arg(16 << 10)->Unit(benchmark::kMillisecond);

// A code block of blank lines that ends in a letter.
void adfBlocoDeLinhasVazias(benchmark::State& estado) {
    const std::string texto = std::string(static_cast<std::size_t>(estado.range(0)), '\n') + "x";
    const json doc{{"type", "doc"}, {"content", {{{"type", "codeBlock"}, {"content", {{{"type", "text"}, {"text", texto}}}}}}}};
    for (auto _ : estado) benchmark::DoNotOptimize(ADF::paraTexto(doc));
    estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}
BENCHMARK(adfBlocoDeLinhasVazias)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// A link whose text almost holds its address everywhere: the "is the address in the text" test.
void adfLink(benchmark::State& estado) {
    const auto n = static_cast<std::size_t>(estado.range(0));
    const std::string href = std::string(n / 2, 'a') + "b";
    json doc = paragrafo(std::string(n, 'a'));
    doc["content"][0]["content"][0]["marks"] = {{{"type", "link"}, {"attrs", {{"href", href}}}}};
    for (auto _ : estado) benchmark::DoNotOptimize(ADF::paraTexto(doc));
    estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}
BENCHMARK(adfLink)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

// "eyJ-" over and over: each could start a JSON Web Token.
void mascararEyJ(benchmark::State& estado) {
    const std::string texto = repetido("eyJ-", static_cast<std::size_t>(estado.range(0)));
    for (auto _ : estado) benchmark::DoNotOptimize(agentes::mascarar(texto));
    estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}
BENCHMARK(mascararEyJ)->Arg(4 << 10)->Arg(16 << 10)->Unit(benchmark::kMillisecond);

// Chat HTML of "<" never closed.
void htmlSemFechamento(benchmark::State& estado) {
    const std::string html(static_cast<std::size_t>(estado.range(0)), '<');
    for (auto _ : estado) benchmark::DoNotOptimize(Mensagens::textoPuro(html));
    estado.SetBytesProcessed(estado.iterations() * estado.range(0));
}
BENCHMARK(htmlSemFechamento)->Arg(16 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

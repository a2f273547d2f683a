// The card data and fingerprint of a card, and filling a prompt with it, at three card sizes up
// to the largest kept (a quarter, half and all of the 20 000-character description and of 20
// comments of 4 000 characters): they run on every eligible card of every look, so they must
// stay cheap and linear in the card's size, which the fitted complexity and the bytes per second
// at each size show. Each checks, outside the timed loop, what it produced.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "Conferencia.hpp"
#include "Nucleo/Ciclo/Analise.hpp"

#include <cstdint>
#include <string>

namespace {

using nlohmann::json;
using zentrivo::bancada::conferir;

std::string repetido(const std::string& pedaco, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += pedaco;
    return r;
}

// `quartos` quarters of the largest card kept whole: description and comments.
zentrivo::CardCompleto card(std::int64_t quartos) {
    const auto q = static_cast<std::size_t>(quartos);
    zentrivo::CardCompleto c{.card = {.chave = "APP-1",
                                      .titulo = "Um card grande",
                                      .descricao = repetido("Descrição {{NOME}} ", 263 * q),
                                      .status = "Fila",
                                      .tipo = "História",
                                      .etiquetas = {"web", "tela"}}};
    for (std::size_t i = 0; i < 5 * q; ++i) {
        c.comentarios.push_back({.id = std::to_string(10'000 + i),
                                 .autor = "Ana",
                                 .criado = "2025-03-07T14:05:00.000-0300",
                                 .texto = repetido("comentário com acento ", 181)});
    }
    return c;
}

std::int64_t bytesDe(const zentrivo::CardCompleto& c) {
    std::size_t n = c.card.descricao.size();
    for (const auto& comentario : c.comentarios) n += comentario.texto.size();
    return static_cast<std::int64_t>(n);
}

void dadosEMarca(benchmark::State& estado) {
    const auto c = card(estado.range(0));
    std::string marca;
    for (auto _ : estado) {
        marca = zentrivo::Analise::marca(zentrivo::Analise::dadosParaPrompt(c));
        benchmark::DoNotOptimize(marca.data());
    }
    const json dados = zentrivo::Analise::dadosParaPrompt(c);
    conferir(marca.size() == 40 && dados["comentarios"].size() == c.comentarios.size() &&
                 dados["descricao"].get<std::string>() == c.card.descricao,
             "os dados do card não estão inteiros");
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) * bytesDe(c));
    estado.SetComplexityN(bytesDe(c));
}
BENCHMARK(dadosEMarca)->ArgName("quartos")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void montarPrompt(benchmark::State& estado) {
    const auto c = card(estado.range(0));
    const json variaveis = {{"CARD", zentrivo::Analise::dadosParaPrompt(c)},
                            {"AREAS_COM_DONO", "Financeiro, RH"},
                            {"EXECUTORES", "claude, grok, codex"}};
    const std::string modelo =
        repetido("Instruções {chaves} do analista. ", 300) + "{{CARD}}\n{{AREAS_COM_DONO}}\n{{EXECUTORES}}\n";
    std::string prompt;
    for (auto _ : estado) {
        prompt = zentrivo::Analise::montarPrompt(modelo, variaveis);
        benchmark::DoNotOptimize(prompt.data());
    }
    conferir(prompt.size() > static_cast<std::size_t>(bytesDe(c)) && prompt.ends_with("\nFinanceiro, RH\nclaude, grok, codex\n"),
             "o prompt não foi preenchido");
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) * bytesDe(c));
    estado.SetComplexityN(bytesDe(c));
}
BENCHMARK(montarPrompt)->ArgName("quartos")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();

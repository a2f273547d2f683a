// The card data and fingerprint of a large card, and filling a prompt with it: they run on
// every eligible card of every look, so they must stay cheap and linear in the card's size.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

#include "Nucleo/Ciclo/Analise.hpp"

namespace {

using nlohmann::json;

std::string repetido(const std::string& pedaco, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += pedaco;
    return r;
}

// A 20 000-character description (longer than kept) and 25 comments of 5 000 characters.
zentrivo::CardCompleto cardGrande() {
    zentrivo::CardCompleto card{.card = {.chave = "APP-1", .titulo = "Um card grande", .descricao = repetido("Descrição {{NOME}} ", 1'500),
                                         .status = "Fila", .tipo = "História", .etiquetas = {"web", "tela"}}};
    for (int i = 0; i < 25; ++i) {
        card.comentarios.push_back({.id = std::to_string(10'000 + i), .autor = "Ana", .criado = "2025-03-07T14:05:00.000-0300",
                                    .texto = repetido("comentário com acento ", 230)});
    }
    return card;
}

void dadosEMarca(benchmark::State& estado) {
    const auto card = cardGrande();
    for (auto _ : estado) benchmark::DoNotOptimize(zentrivo::Analise::marca(zentrivo::Analise::dadosParaPrompt(card)));
}
BENCHMARK(dadosEMarca)->Unit(benchmark::kMillisecond);

void montarPrompt(benchmark::State& estado) {
    const json variaveis = {{"CARD", zentrivo::Analise::dadosParaPrompt(cardGrande())},
                            {"AREAS_COM_DONO", "Financeiro, RH"},
                            {"EXECUTORES", "claude, grok, codex"}};
    const std::string modelo = repetido("Instruções {chaves} do analista. ", 300) + "{{CARD}}\n{{AREAS_COM_DONO}}\n{{EXECUTORES}}\n";
    for (auto _ : estado) benchmark::DoNotOptimize(zentrivo::Analise::montarPrompt(modelo, variaveis));
}
BENCHMARK(montarPrompt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

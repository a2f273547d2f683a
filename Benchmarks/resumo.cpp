// The reports the machine snapshot reads on every refresh: the 30-day summary and today's
// numbers, over histories of 10k, 100k and 1M runs (and a fifth as many moves) spread over a
// year, and over only the runs and moves of the last 30 days of the 1M history. The goal: the
// summary's cost follows what is inside the window, not the whole tables (1M over a year within
// twice the window alone, in time and in memory).

#include <benchmark/benchmark.h>

#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Historico/Historico.hpp"

#include <map>
#include <memory>
#include <string>

using namespace zentrivo;

namespace {

const Fuso& saoPaulo() {
    static const Fuso fuso = *Fuso::deIdentificador("America/Sao_Paulo");
    return fuso;
}

const Instante agora = *Iso8601::ler("2026-03-20T15:00:00-03:00");

// `total` runs evenly spread over the 365 days up to `agora` (5000 cards, three tools, four
// stages, some without a model or a cost, one in twenty failed) and total / 5 moves of those
// cards, also spread over the year. With `soJanela` only the runs and moves whose day is in the
// 30-day window are kept.
struct Loja {
    teste::PastaTemporaria pasta;
    std::unique_ptr<Historico> h;

    Loja(std::int64_t total, bool soJanela) {
        h = std::make_unique<Historico>(pasta / "historico.sqlite", saoPaulo());
        const auto fim = std::chrono::duration_cast<std::chrono::seconds>(agora.time_since_epoch()).count();
        const std::string desde = ResumoDoHistorico::dia(agora - std::chrono::days{29}, saoPaulo());
        h->comBanco([&](Banco& b) {
            b.transacao([&] {
                b.alterar(
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1), "
                    "r(i, inicio) AS (SELECT i, strftime('%Y-%m-%dT%H:%M:%S', ?2 - 10800 - i * (365 * 86400 / ?1), 'unixepoch') "
                    "|| '-03:00' FROM n) "
                    "INSERT INTO execucoes (id, maquina, chave, etapa, papel, agente, ferramenta, modelo, inicio, termino, "
                    "segundos, custo_usd, tokens_entrada, tokens_saida, turnos, situacao, origem) "
                    "SELECT 'r' || i, 'm', CASE WHEN i % 10 = 0 THEN NULL ELSE 'K-' || (i % 5000) END, "
                    "CASE i % 4 WHEN 0 THEN 'Análise' WHEN 1 THEN 'Desenvolvimento' WHEN 2 THEN 'UX' ELSE 'Revisão' END, "
                    "'dev', 'Dev', CASE i % 3 WHEN 0 THEN 'Claude Code' WHEN 1 THEN 'Codex' ELSE 'Grok Build' END, "
                    "CASE WHEN i % 7 = 0 THEN NULL ELSE 'modelo-' || (i % 3) END, inicio, inicio, i % 600, "
                    "CASE WHEN i % 11 = 0 THEN NULL ELSE (i % 97) * 0.01 END, 1000 + i % 500, 200, 3, "
                    "CASE WHEN i % 20 = 0 THEN 'falhou' ELSE 'concluida' END, 'zentrivo' "
                    "FROM r WHERE ?3 = 0 OR substr(inicio, 1, 10) >= ?4",
                    {Valor::inteiro(total), Valor::inteiro(fim), Valor::inteiro(soJanela ? 1 : 0), Valor::texto(desde)});
                b.alterar(
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1), "
                    "m(i, em) AS (SELECT i, strftime('%Y-%m-%dT%H:%M:%S', ?2 - 10800 - (?1 - 1 - i) * (365 * 86400 / ?1), 'unixepoch') "
                    "|| '-03:00' FROM n) "
                    "INSERT INTO movimentos (id, chave, para, em) SELECT 'm' || i, 'K-' || (i % 5000), "
                    "CASE (i / 5000) % 4 WHEN 0 THEN 'A fazer' WHEN 1 THEN 'Em andamento' WHEN 2 THEN 'Revisão' ELSE 'Concluído' END, "
                    "em FROM m WHERE ?3 = 0 OR substr(em, 1, 10) >= ?4",
                    {Valor::inteiro(total / 5), Valor::inteiro(fim), Valor::inteiro(soJanela ? 1 : 0), Valor::texto(desde)});
            });
        });
    }
};

Loja& loja(std::int64_t total, bool soJanela) {
    static std::map<std::pair<std::int64_t, bool>, std::unique_ptr<Loja>> lojas;
    auto& l = lojas[{total, soJanela}];
    if (!l) l = std::make_unique<Loja>(total, soJanela);
    return *l;
}

void resumo30(benchmark::State& state, bool soJanela) {
    Loja& l = loja(state.range(0), soJanela);
    std::int64_t execucoes = 0;
    for (auto _ : state) {
        auto r = l.h->resumo(agora, 30, saoPaulo());
        execucoes = r.total.execucoes;
        benchmark::DoNotOptimize(r);
    }
    state.counters["na_janela"] = static_cast<double>(execucoes);
}

void hoje(benchmark::State& state, bool soJanela) {
    Loja& l = loja(state.range(0), soJanela);
    for (auto _ : state) benchmark::DoNotOptimize(l.h->hoje(agora, saoPaulo(), std::string("P")));
}

}  // namespace

BENCHMARK_CAPTURE(resumo30, ano, false)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resumo30, so_janela, true)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hoje, ano, false)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(hoje, so_janela, true)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// The history store under the Portal link's load: copying 3 x 500 unsent rows into the outbox,
// and how long a run being recorded at the same time waits (its tail, not its mean).

#include <benchmark/benchmark.h>

#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Historico/Historico.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zentrivo;

namespace {

Execucao execucao(const std::string& id) {
    Execucao e;
    e.id = id;
    e.maquina = "m";
    e.chave = "ABC-1";
    e.etapa = "Desenvolvimento";
    e.papel = "dev";
    e.agente = "Dev Geral";
    e.ferramenta = "Claude Code";
    e.inicio = instanteAtual();
    e.termino = e.inicio + std::chrono::minutes(3);
    e.segundos = 180;
    e.custoUSD = 0.42;
    e.tokensEntrada = 12000;
    e.tokensSaida = 3000;
    e.resultado = "aprovado";
    e.detalhe = std::string(300, 'd');
    e.projeto = "P";
    e.portal = "X";
    return e;
}

// A store holding 500 cards, 500 runs and 500 moves of project P and Portal X.
struct Loja {
    teste::PastaTemporaria pasta;
    std::unique_ptr<Historico> h = std::make_unique<Historico>(pasta / "historico.sqlite");

    Loja() {
        for (int i = 0; i < 500; ++i) {
            Card c;
            c.chave = "ABC-" + std::to_string(i);
            c.titulo = "Tela de login / cadastro " + std::to_string(i);
            c.tipo = "Story";
            c.status = "Em andamento";
            c.etiquetas = {"web", "login"};
            c.link = "https://jira.exemplo/browse/" + c.chave;
            c.projeto = "P";
            c.portal = "X";
            h->gravar(c);
            h->gravar(execucao("r" + std::to_string(i)));
            Movimento m;
            m.id = "m" + std::to_string(i);
            m.chave = c.chave;
            m.de = "A fazer";
            m.para = "Em andamento";
            m.em = instanteAtual();
            m.projeto = "P";
            m.portal = "X";
            h->gravar(m);
        }
    }
};

// One copy of 1,500 unsent rows (each iteration first marks them all unsent again).
void BM_EnfileirarHistorico(benchmark::State& state) {
    Loja loja;
    for (auto _ : state) {
        state.PauseTiming();
        loja.h->reenviarTudo("P", "X");
        state.ResumeTiming();
        benchmark::DoNotOptimize(loja.h->enfileirarHistorico("P", "m", "X", 500, instanteAtual()));
    }
    state.SetItemsProcessed(state.iterations() * 1500);
}
BENCHMARK(BM_EnfileirarHistorico)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tail latency of recording one run: alone (argument 0), or while another thread mirrors 1,500
// rows back to back (argument 1), as a slot would while the Portal link mirrors. Each write is
// timed on its own; p50, p99 and max are reported in microseconds. With argument 2 the mirrors
// are of one block each (100 rows), and `blocos_max` is the most of them that ended while one
// write waited: the write may wait for the block under way, never for a second one (the count
// may read 2 when a block ends just as the write starts).
void BM_GravarDuranteEspelhos(benchmark::State& state) {
    Loja loja;
    const std::int64_t modo = state.range(0);
    std::atomic<bool> copiando{modo != 0};
    std::atomic<std::int64_t> espelhos{0};
    std::thread copia([&] {
        while (copiando) {
            if (modo == 1 || espelhos % 15 == 0) loja.h->reenviarTudo("P", "X");
            loja.h->enfileirarHistorico("P", "m", "X", modo == 1 ? 500 : 100, instanteAtual());
            ++espelhos;
        }
    });
    std::vector<double> micros;
    std::int64_t blocosMax = 0;
    int n = 0;
    for (auto _ : state) {
        const std::int64_t antes = espelhos;
        const auto inicio = std::chrono::steady_clock::now();
        loja.h->gravar(execucao("nova-" + std::to_string(n++)));
        const auto fim = std::chrono::steady_clock::now();
        blocosMax = std::max(blocosMax, espelhos - antes);
        micros.push_back(std::chrono::duration<double, std::micro>(fim - inicio).count());
        state.SetIterationTime(std::chrono::duration<double>(fim - inicio).count());
    }
    copiando = false;
    copia.join();
    std::sort(micros.begin(), micros.end());
    auto quantil = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
    state.counters["p50_us"] = quantil(0.50);
    state.counters["p99_us"] = quantil(0.99);
    state.counters["max_us"] = micros.back();
    state.counters["espelhos"] = static_cast<double>(espelhos);
    if (modo == 2) state.counters["blocos_max"] = static_cast<double>(blocosMax);
}
BENCHMARK(BM_GravarDuranteEspelhos)->Arg(0)->Arg(1)->Arg(2)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

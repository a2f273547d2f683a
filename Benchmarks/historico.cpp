// The history store under the Portal link's load: copying 3 x 500 unsent rows into the outbox,
// and what that copy costs a run being recorded at the same time.

#include <benchmark/benchmark.h>

#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Historico/Historico.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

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

// Latency of recording one run: alone (argument 0), or while another thread copies 1,500 rows
// over and over (argument 1), as a slot would while the Portal link mirrors.
void BM_GravarDuranteCopia(benchmark::State& state) {
    Loja loja;
    std::atomic<bool> copiando{state.range(0) == 1};
    std::thread copia([&] {
        while (copiando) {
            loja.h->reenviarTudo("P", "X");
            loja.h->enfileirarHistorico("P", "m", "X", 500, instanteAtual());
        }
    });
    int n = 0;
    for (auto _ : state) loja.h->gravar(execucao("nova-" + std::to_string(n++)));
    copiando = false;
    copia.join();
}
BENCHMARK(BM_GravarDuranteCopia)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

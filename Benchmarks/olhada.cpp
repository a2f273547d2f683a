// The cost of one slot's look against the size of the queue when nothing can be done: E queue
// cards whose analysis failed three times and that did not change since. The look still reads
// every one of them in full to recompute its fingerprint, so `card` reads per look grow with E.
// The figure that matters is `pedidos/olhada`, the Jira requests of one slot's look (with each
// kind beside it); the time per look includes the in-memory Jira's own work and is secondary.
// Outside the timed loop: every look found nothing and read each queue card.

#include <benchmark/benchmark.h>

#include "Apoio/BancadaDoCiclo.hpp"
#include "Conferencia.hpp"
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"
#include "Nucleo/Ciclo/Analise.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

using namespace zentrivo;

namespace {

std::string repetido(const std::string& pedaco, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += pedaco;
    return r;
}

// E queue cards of a 2 000-character description and 5 comments, each parked in the state as
// failed three times with the fingerprint of its current data.
void encherFila(teste::BancadaDoCiclo& b, std::int64_t e) {
    for (std::int64_t i = 1; i <= e; ++i) {
        const std::string chave = "APP-" + std::to_string(i);
        b.jira->card(CardDoJira{.chave = chave, .titulo = "Card " + chave, .descricao = repetido("Texto do card. ", 134),
                                .status = "Fila", .tipo = "História"});
        for (int c = 0; c < 5; ++c) b.jira->comentario(chave, repetido("Um comentário de pessoa. ", 20));
        const std::string marca = Analise::marca(Analise::dadosParaPrompt(b.jira->card(chave)));
        b.estado->atualizar(chave, [&](EstadoDoCiclo::DoCard& registro) {
            registro.marca = marca;
            registro.falhas = Analise::maxFalhas;
        });
    }
}

void BM_OlhadaSemTrabalho(benchmark::State& state) {
    const std::int64_t e = state.range(0);
    teste::BancadaDoCiclo b;
    b.jira->concluidos({"Feito"});
    encherFila(b, e);
    const ContextoDoCiclo contexto = b.contexto();
    AgenteDoCiclo agente({.ferramenta = Ferramenta::claude, .indice = 1}, contexto, contexto.regras.dono("claude-1"));
    if (agente.olhar({}) != ResultadoDaOlhada::nada()) throw std::runtime_error("a olhada achou trabalho");
    b.jira->esquecerChamadas();

    bool nada = true;
    for (auto _ : state) nada = agente.olhar({}) == ResultadoDaOlhada::nada() && nada;

    std::map<std::string, double> porOperacao;
    double pedidos = 0;
    for (const auto& chamada : b.jira->chamadas()) {
        porOperacao[chamada.operacao] += 1;
        pedidos += 1;
    }
    const double olhadas = static_cast<double>(state.iterations());
    bancada::conferir(nada && porOperacao["card"] == olhadas * static_cast<double>(e), "a olhada não leu cada card da fila");
    state.counters["pedidos/olhada"] = pedidos / olhadas;
    for (const auto& [operacao, n] : porOperacao) state.counters[operacao + "/olhada"] = n / olhadas;
    state.counters["por_card"] =
        benchmark::Counter(static_cast<double>(e), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OlhadaSemTrabalho)->ArgName("elegiveis")->Arg(10)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

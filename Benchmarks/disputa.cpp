// Contention for queue cards: M machines of S analyst slots each (distinct installation ids,
// their own state file and clone) work K queue cards on one shared in-memory Jira until every
// card is analysed; the analyst answers at once. The figures are ratios per card of one run:
// Jira requests, reservation attempts (markers written plus cards found held by another
// owner), "de_outra_maquina" answers and lost reservations. Every slot walks the same
// most-recently-updated order, so collisions are expected to grow with M·S.

#include <benchmark/benchmark.h>

#include "Apoio/BancadaDoCiclo.hpp"
#include "Apoio/Repositorios.hpp"
#include "Nucleo/Base/Uuid.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zentrivo;
using namespace std::chrono_literals;

namespace {

const nlohmann::json pronto = {{"decisao", "pronto"},
                               {"porte", "pequeno"},
                               {"executor_sugerido", "claude"},
                               {"resumo", "Ajustar o texto."},
                               {"arquivos_provaveis", {"README"}}};

// How many times each reservation outcome was recorded, over every machine.
struct Reservas {
    std::atomic<std::int64_t> deOutra{0};
    std::atomic<std::int64_t> perdidas{0};
    std::atomic<std::int64_t> saiuDaFila{0};

    void contar(const std::string& evento, const std::map<std::string, std::string>& campos) {
        if (evento != "reserva") return;
        const auto it = campos.find("resultado");
        if (it == campos.end()) return;
        if (it->second == "de_outra_maquina") ++deOutra;
        if (it->second == "perdida") ++perdidas;
        if (it->second == "saiu_da_fila") ++saiuDaFila;
    }
};

// One run: the world, the machines, the passes until the queue is empty.
struct Rodada {
    static constexpr int limiteDePassadas = 200;

    Reservas reservas;  // outlives the cycles that record into it
    teste::Repositorios repositorios;
    std::vector<std::unique_ptr<teste::BancadaDoCiclo>> bancadas;
    std::shared_ptr<teste::JiraEmMemoria> jira;
    std::vector<std::shared_ptr<Ciclo>> ciclos;
    std::int64_t cards = 0;
    int passadas = 0;

    Rodada(std::int64_t k, std::int64_t maquinas, std::int64_t vagas) : cards(k) {
        for (std::int64_t m = 0; m < maquinas; ++m) bancadas.push_back(std::make_unique<teste::BancadaDoCiclo>());
        // The first bench's Jira and clock are the world every machine shares.
        jira = bancadas.front()->jira;
        jira->concluidos({"Feito"});
        for (std::int64_t i = 1; i <= k; ++i) {
            const std::string chave = "APP-" + std::to_string(i);
            jira->card(CardDoJira{.chave = chave, .titulo = "Card " + chave, .descricao = "Corrigir o texto do card " + chave + ".",
                                  .status = "Fila", .tipo = "História"});
        }
        for (std::int64_t m = 0; m < maquinas; ++m) {
            teste::BancadaDoCiclo& b = *bancadas[static_cast<std::size_t>(m)];
            Git git = repositorios.driver(b.pasta / "repos");
            git.clonar(teste::Repositorios::endereco);
            b.turno->padrao(teste::TurnoRoteirizado::responde(pronto));
            b.estado->definirAgentes({.grok = 0, .claude = vagas, .codex = 0});

            ContextoDoCiclo contexto = b.contexto();
            contexto.regras.maquina = "mac-" + std::to_string(m + 1);
            contexto.regras.instancia = Uuid::novo().texto();
            contexto.jira = jira;
            contexto.relogio = bancadas.front()->relogio;
            contexto.git = git;
            contexto.historico = nullptr;
            contexto.chat = nullptr;
            contexto.prompt = [](const std::string&) { return std::string("Analise {{CARD}}"); };
            contexto.registrar = [this](const std::string& evento, const std::map<std::string, std::string>& campos) {
                reservas.contar(evento, campos);
            };
            ciclos.push_back(Ciclo::criar(std::move(contexto), [] { return false; }));
        }
        jira->esquecerChamadas();
    }

    ~Rodada() {
        for (const auto& ciclo : ciclos) ciclo->encerrar();
    }

    std::int64_t naFila() const {
        std::int64_t n = 0;
        for (std::int64_t i = 1; i <= cards; ++i) {
            if (jira->lerCard("APP-" + std::to_string(i))->status == "Fila") ++n;
        }
        return n;
    }

    // Passes on every machine at once until the queue is empty; throws past the budget.
    void rodar() {
        while (naFila() > 0) {
            if (++passadas > limiteDePassadas) throw std::runtime_error("a fila não esvaziou");
            for (const auto& ciclo : ciclos) ciclo->passada();
            for (const auto& ciclo : ciclos) {
                if (!ciclo->aguardar(120s)) throw std::runtime_error("uma vaga não terminou a tempo");
            }
        }
    }
};

void BM_Disputa(benchmark::State& state) {
    const std::int64_t k = state.range(0);
    const std::int64_t maquinas = state.range(1);
    const std::int64_t vagas = state.range(2);

    std::map<std::string, double> porOperacao;
    double marcas = 0, deOutra = 0, perdidas = 0, saiuDaFila = 0, passadas = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rodada = std::make_unique<Rodada>(k, maquinas, vagas);
        state.ResumeTiming();
        rodada->rodar();
        state.PauseTiming();
        for (const auto& chamada : rodada->jira->chamadas()) {
            porOperacao[chamada.operacao] += 1;
            if (chamada.operacao == "comentar" && Reserva::eReserva(chamada.argumentos.at(1))) marcas += 1;
        }
        deOutra += static_cast<double>(rodada->reservas.deOutra);
        perdidas += static_cast<double>(rodada->reservas.perdidas);
        saiuDaFila += static_cast<double>(rodada->reservas.saiuDaFila);
        passadas += rodada->passadas;
        rodada.reset();
        state.ResumeTiming();
    }

    const double total = static_cast<double>(state.iterations()) * static_cast<double>(k);
    double pedidos = 0;
    for (const auto& [operacao, n] : porOperacao) pedidos += n;
    state.counters["vagas"] = static_cast<double>(maquinas * vagas);
    state.counters["pedidos/card"] = pedidos / total;
    for (const auto& [operacao, n] : porOperacao) state.counters[operacao + "/card"] = n / total;
    state.counters["tentativas/card"] = (marcas + deOutra) / total;
    state.counters["marcas/card"] = marcas / total;
    state.counters["de_outra_maquina/card"] = deOutra / total;
    state.counters["perdida/card"] = perdidas / total;
    state.counters["saiu_da_fila/card"] = saiuDaFila / total;
    state.counters["passadas"] = passadas / static_cast<double>(state.iterations());
}

// cards, machines, slots per machine: 1, 4 and 16 slots in total, 4 on one machine or spread;
// and one machine with 8 and with 32 slots (the most a tool may have), where the local claims
// keep requests per card near the one-slot figure.
BENCHMARK(BM_Disputa)
    ->ArgNames({"cards", "maquinas", "vagas"})
    ->ArgsProduct({{50, 200}, {1}, {1, 4}})
    ->Args({50, 1, 8})
    ->Args({50, 1, 32})
    ->Args({50, 4, 1})
    ->Args({200, 4, 1})
    ->Args({50, 4, 4})
    ->Args({200, 4, 4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The window model's promise that the GUI thread never waits on the core: while a beat, a
// sign-in and snapshot reads run (each core call blocking its worker like a Portal call or a
// SQLite read would), a 1 ms timer on the GUI thread measures the longest stretch its event
// loop could not run. The figure is that stretch in milliseconds (goal: under 16, one frame).

#include <benchmark/benchmark.h>

#include "Nucleo/Plataforma/RelogioDoSistema.hpp"
#include "Visual/Modelos/ModeloDoApp.hpp"
#include "Visual/Modelos/NucleoDoApp.hpp"
#include "Visual/Modelos/Ponte.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace zentrivo;
using namespace zentrivo::visual;
using namespace std::chrono_literals;

namespace {

// A month of history: the snapshot the GUI thread compares and stores.
RetratoDaMaquina retratoGrande(int versao) {
    RetratoDaMaquina r{.maquina = "mac-a", .projeto = "APP", .versao = std::to_string(versao)};
    r.agentes = {.grok = 2, .claude = 3, .codex = 2};
    ResumoDoHistorico resumo;
    for (int d = 0; d < 30; ++d)
        for (const char* f : {"Claude Code", "Grok Build", "Codex"})
            resumo.porDia.push_back({.dia = "2026-11-" + std::to_string(d + 1),
                                     .ferramenta = f,
                                     .custo = 1.5 * d,
                                     .segundos = 60.0 * d,
                                     .execucoes = d});
    for (int c = 0; c < 10; ++c)
        resumo.topCards.push_back({.chave = "APP-" + std::to_string(c), .titulo = std::string(60, 'x'), .execucoes = c});
    r.resumo = std::move(resumo);
    return r;
}

// Every call blocks its worker as long as the real one would on a slow network.
class NucleoLento final : public NucleoDoApp {
public:
    const std::string& nome() const override { return nome_; }
    bool temNavegador() const override { return true; }
    std::shared_ptr<Relogio> relogio() const override { return relogio_; }
    bool retomarSessao(std::stop_token) override { return bloquear(30ms), false; }
    bool conectada() override { return true; }
    std::optional<std::string> pessoa() override { return "Ana Souza"; }
    ResultadoDaEntrada entrar(std::stop_token) override {
        bloquear(120ms);
        return ResultadoDaEntrada::entrou("Ana Souza");
    }
    void sair(std::stop_token) override {}
    bool temProjeto() override { return true; }
    void entrarNaMaquina() override { bloquear(80ms); }
    void preparar() override { bloquear(60ms); }
    void tique() override { bloquear(100ms); }
    std::int64_t intervaloMin() override { return 5; }
    LeituraDaMaquina ler() override {
        bloquear(15ms);
        return {.retrato = retratoGrande(++leituras), .motivo = std::nullopt};
    }
    std::vector<ItemDaVerificacao> verificacao() override { return {}; }
    void agir(const AcaoNoCiclo&) override {}

    std::atomic<int> leituras{0};

private:
    static void bloquear(std::chrono::milliseconds t) { std::this_thread::sleep_for(t); }
    std::string nome_ = "mac-a";
    std::shared_ptr<Relogio> relogio_ = std::make_shared<RelogioDoSistema>();
};

// The Qt application a run of the measure needs; argc must outlive it.
struct AplicativoDoBench {
    int argc = 1;
    char nome[13] = "bench_janela";
    char* argv[2] = {nome, nullptr};
    QCoreApplication app{argc, argv};
};

// Runs the GUI thread's event loop while `continuar(milliseconds since the start)` holds, a
// 1 ms timer noting the longest stretch between two of its ticks; `comecar` runs once the timer
// is going. Gives that stretch in milliseconds.
template <typename Comecar, typename Continuar> double maiorParadaMs(Comecar comecar, Continuar continuar) {
    QElapsedTimer relogio;
    qint64 ultimo = 0, maior = 0;
    QTimer pulso;
    pulso.setTimerType(Qt::PreciseTimer);
    pulso.setInterval(1);
    QObject::connect(&pulso, &QTimer::timeout, [&] {
        qint64 agora = relogio.nsecsElapsed();
        maior = std::max(maior, agora - ultimo);
        ultimo = agora;
    });
    relogio.start();
    pulso.start();
    comecar();
    while (continuar(relogio.elapsed())) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    pulso.stop();
    return static_cast<double>(maior) / 1e6;
}

void BM_LacoDaJanelaEnquantoONucleoTrabalha(benchmark::State& state) {
    AplicativoDoBench aplicativo;
    double pior = 0;
    for (auto _ : state) {
        auto nucleo = std::make_shared<NucleoLento>();
        Ponte ponte(std::make_unique<PoolDeTrabalho>(4));
        ModeloDoApp modelo(nucleo, ponte);
        const double maior = maiorParadaMs(
            [&] {
                // The sign-in starts as soon as the opening step read the session.
                QObject::connect(&modelo, &ModeloDoApp::iniciandoMudou, &modelo, [&] { modelo.entrar(); });
                modelo.abrir();
                for (int i = 0; i < 8; ++i) QTimer::singleShot(20 * i, &modelo, [&] { modelo.atualizar(); });
            },
            // Until the opening, the beat's first reading, the sign-in and the refreshes are in.
            [&](qint64 ms) {
                return ms < 10'000 && (modelo.iniciando() || modelo.entrando() || !modelo.conectada() || nucleo->leituras < 11);
            });
        pior = std::max(pior, maior);
        state.PauseTiming();
        if (!modelo.conectada() || !modelo.retrato() || nucleo->leituras < 11) {
            state.SkipWithError("the work did not finish");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["bloqueio_max_ms"] = pior;
}
BENCHMARK(BM_LacoDaJanelaEnquantoONucleoTrabalha)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same measure with nothing to do for the same half second: what the machine itself
// (scheduling, timer slack, other load) adds to the figure above.
void BM_LacoDaJanelaOcioso(benchmark::State& state) {
    AplicativoDoBench aplicativo;
    double pior = 0;
    for (auto _ : state) pior = std::max(pior, maiorParadaMs([] {}, [](qint64 ms) { return ms < 500; }));
    state.counters["bloqueio_max_ms"] = pior;
}
BENCHMARK(BM_LacoDaJanelaOcioso)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

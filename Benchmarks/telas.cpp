// Refreshing the home, machine and costs screens on the GUI thread from a new snapshot of a busy
// machine: 30 days of costs for the three tools, 200 cards (the costliest-cards list and the
// pending pause replies) and 32 runs in progress. Each iteration alternates between two
// snapshots with the same ids and new values, and includes the layout that follows. The goal:
// under 16 ms (one frame) per refresh, and an equal snapshot changing nothing (checked outside
// the timed region).

#include <benchmark/benchmark.h>

#include "Nucleo/Base/Fuso.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Telas/TelaCusto.hpp"
#include "Visual/Telas/TelaInicio.hpp"
#include "Visual/Telas/TelaMaquina.hpp"

#include <QApplication>
#include <QLayout>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

using namespace zentrivo;
using namespace zentrivo::visual;

namespace {

const Instante base = std::chrono::sys_days{std::chrono::year{2026} / 11 / 20} + std::chrono::hours{12};

// The snapshot of a busy machine; `variante` changes times, costs and counts, never ids.
RetratoDaMaquina retrato(int variante) {
    static const std::vector<Uuid> ids = [] {
        std::vector<Uuid> v;
        for (int i = 0; i < 32; ++i) v.push_back(Uuid::novo());
        return v;
    }();
    RetratoDaMaquina r;
    r.maquina = "mac-a";
    r.projeto = "APP";
    r.versao = "1.4.0";
    r.geradoEm = base + std::chrono::minutes{5 * variante};
    r.agentes = {.grok = 10, .claude = 12, .codex = 10};
    for (int i = 0; i < 32; ++i)
        r.emExecucao.push_back({.id = ids[static_cast<std::size_t>(i)],
                                .chave = "APP-" + std::to_string(100 + i),
                                .papel = todosOsPapeis[static_cast<std::size_t>(i) % todosOsPapeis.size()],
                                .ferramenta = todasAsFerramentas[static_cast<std::size_t>(i) % 3],
                                .inicio = base - std::chrono::minutes{i}});
    r.pausas = {{Ferramenta::grok, r.geradoEm + std::chrono::minutes{40}}};
    r.pausada = EstadoDoCiclo::Pausa{.por = "painel", .motivo = "", .em = base};
    for (int i = 0; i < 200; ++i)
        r.respostasDaPausa.push_back({.id = "m" + std::to_string(i),
                                      .em = base - std::chrono::minutes{i},
                                      .nome = "Pessoa " + std::to_string(i),
                                      .texto = "pode seguir " + std::to_string(i + variante),
                                      .chave = "APP-" + std::to_string(i)});
    r.hoje = {.execucoes = 80 + variante, .falhas = variante % 3, .custo = 12.5, .abertos = 40};
    r.fila = {.eventos = 10 + variante, .separados = 0};
    ResumoDoHistorico s;
    s.vazio = false;
    s.dias = 30;
    s.desde = "2026-10-22";
    s.total = {.execucoes = 900 + variante, .custo = 321.5 + variante, .segundos = 86400, .cards = 200, .falhas = 3};
    for (const std::string& dia : s.diasDoGrafico())
        for (std::string_view f : TelaCusto::series)
            s.porDia.push_back({.dia = dia, .ferramenta = std::string(f), .custo = 1.0 + variante * 0.1});
    for (std::string etapa : {"Análise", "Desenvolvimento", "UX", "Revisão", "Tela"})
        s.porEtapa.push_back({.etapa = etapa, .execucoes = 100, .custo = 40.0 + variante, .mediaSegundos = 600});
    for (std::string agente : {"Analista", "Dev", "UX", "Revisor"})
        for (std::string_view f : TelaCusto::series)
            s.porAgente.push_back({.agente = agente,
                                   .ferramenta = std::string(f),
                                   .execucoes = 50,
                                   .custo = 9.0 + variante,
                                   .segundos = 3600,
                                   .falhas = 1});
    for (std::string_view f : TelaCusto::series)
        s.porModelo.push_back(
            {.ferramenta = std::string(f), .modelo = "modelo", .execucoes = 300, .custo = 100.0 + variante, .tokens = 1'000'000});
    for (int i = 0; i < 200; ++i)
        s.topCards.push_back({.chave = "APP-" + std::to_string(i),
                              .titulo = "Card " + std::to_string(i),
                              .link = "https://exemplo.atlassian.net/browse/APP-" + std::to_string(i),
                              .execucoes = 5,
                              .custo = 4.0 + i * 0.01 + variante,
                              .segundos = 1800});
    s.tempoPorStatus = {{.status = "Fila", .mediaHoras = 2.0 + variante, .passagens = 40},
                        {.status = "Em desenvolvimento", .mediaHoras = 6.5, .passagens = 38}};
    r.resumo = s;
    return r;
}

// Made once and never destroyed: tearing Qt down among the exit handlers crashes.
QApplication& aplicativo() {
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_FONT_DPI", "96", 1);
        static int argc = 1;
        static char nome[] = "bench_telas";
        static char* argv[] = {nome, nullptr};
        auto* a = new QApplication(argc, argv);
        Fonte::registrar(std::string(ZENTRIVO_SHARE_DIR) + "/Recursos/Fontes");
        return a;
    }();
    return *app;
}

// Shows the page, then times `definir` with the two snapshots in turn plus the layout pass.
template <typename Definir> void atualizar(benchmark::State& state, Pagina& tela, Definir definir) {
    aplicativo();
    const RetratoDaMaquina retratos[2] = {retrato(1), retrato(2)};
    tela.resize(1280, 860);
    tela.show();
    QCoreApplication::processEvents();
    int i = 0;
    std::int64_t feitas = 0;
    for (auto _ : state) {
        ++i;
        feitas += definir(retratos[i % 2]) ? 1 : 0;
        tela.widget()->layout()->activate();
        QCoreApplication::sendPostedEvents();
    }
    if (feitas != state.iterations()) state.SkipWithError("a new snapshot was not shown");
    // An equal snapshot changes nothing: no update, no widget made or dropped.
    const auto filhos = tela.template findChildren<QWidget*>().size();
    if (definir(retratos[i % 2])) state.SkipWithError("an equal snapshot was shown again");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (tela.template findChildren<QWidget*>().size() != filhos) state.SkipWithError("an equal snapshot changed the widgets");
}

void inicio(benchmark::State& state) {
    aplicativo();
    TelaInicio tela(retrato(0), false, {}, {});
    atualizar(state, tela, [&](const RetratoDaMaquina& r) { return tela.definir(r, false); });
}

void maquina(benchmark::State& state) {
    aplicativo();
    TelaMaquina tela(retrato(0), {{.nome = "teams", .ok = true, .texto = "ok"}}, false, {});
    atualizar(state, tela,
              [&](const RetratoDaMaquina& r) { return tela.definir(r, {{.nome = "teams", .ok = true, .texto = "ok"}}, false); });
}

void custo(benchmark::State& state) {
    aplicativo();
    RetratoDaMaquina r = retrato(0);
    TelaCusto tela(r.resumo, r.erro, [](const QUrl&) {});
    atualizar(state, tela, [&](const RetratoDaMaquina& novo) { return tela.definir(novo.resumo, novo.erro); });
}

}  // namespace

BENCHMARK(inicio)->Unit(benchmark::kMillisecond);
BENCHMARK(maquina)->Unit(benchmark::kMillisecond);
BENCHMARK(custo)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

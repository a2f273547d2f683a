// Refreshing the home, machine and costs screens on the GUI thread from a new snapshot of a busy
// machine: 30 days of costs for the three tools, 200 cards (the costliest-cards list and the
// pending pause replies) and 32 runs in progress. Each iteration alternates between two
// snapshots with the same ids and new values, and includes the layout and painting that follow.
// The goal: under 16 ms (one frame) per refresh; checked outside the timed region: the screen
// shows the last snapshot, and an equal snapshot changes nothing. The "_igual" cases time that
// equal snapshot, which should cost next to nothing.

#include <benchmark/benchmark.h>

#include "Nucleo/Base/Fuso.hpp"
#include "QtDaBancada.hpp"
#include "Visual/Componentes/Rotulo.hpp"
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
#include <vector>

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

// A text on the page: all of it, or how it starts.
struct Marca {
    QString texto;
    bool inicio = false;
};

bool mostra(const Pagina& tela, const Marca& marca) {
    for (const Rotulo* r : tela.findChildren<Rotulo*>())
        if (marca.inicio ? r->text().startsWith(marca.texto) : r->text() == marca.texto) return true;
    return false;
}

// Texts only snapshot `variante` (1 or 2) puts on the screen.
using Marcas = std::vector<Marca> (*)(int variante);

// Shows the page, then times `definir` with the two snapshots in turn plus the layout and
// painting they cause.
template <typename Definir> void atualizar(benchmark::State& state, Pagina& tela, Definir definir, Marcas marcas) {
    bancada::qtDaBancada();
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
    const int ultima = i % 2 + 1;
    for (const Marca& m : marcas(ultima))
        if (!mostra(tela, m)) state.SkipWithError("the screen does not show the last snapshot");
    for (const Marca& m : marcas(3 - ultima))
        if (mostra(tela, m)) state.SkipWithError("the screen still shows the snapshot before");
    // An equal snapshot changes nothing: no update, no widget made or dropped.
    const auto filhos = tela.template findChildren<QWidget*>().size();
    if (definir(retratos[i % 2])) state.SkipWithError("an equal snapshot was shown again");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (tela.template findChildren<QWidget*>().size() != filhos) state.SkipWithError("an equal snapshot changed the widgets");
}

// Times `definir` with the snapshot already shown, plus whatever events it posts.
template <typename Definir> void repetir(benchmark::State& state, Pagina& tela, Definir definir) {
    bancada::qtDaBancada();
    const RetratoDaMaquina igual = retrato(1);
    tela.resize(1280, 860);
    tela.show();
    definir(igual);
    QCoreApplication::processEvents();
    std::int64_t mostradas = 0;
    for (auto _ : state) {
        mostradas += definir(igual) ? 1 : 0;
        QCoreApplication::sendPostedEvents();
    }
    if (mostradas != 0) state.SkipWithError("an equal snapshot was shown again");
}

// The runs today and their failures; the pause reply only one snapshot has; the period's total
// cost.
std::vector<Marca> marcasDoInicio(int v) {
    return {{QString::number(80 + v)}, {v == 1 ? QString("1 falha") : QString("2 falhas")}};
}
std::vector<Marca> marcasDaMaquina(int v) { return {{QString::fromUtf8("pode seguir %1 · ").arg(v == 1 ? 1 : 201), true}}; }
std::vector<Marca> marcasDoCusto(int v) { return {{v == 1 ? QString("US$ 322,50") : QString("US$ 323,50")}}; }

template <bool novo> void inicio(benchmark::State& state) {
    bancada::qtDaBancada();
    TelaInicio tela(retrato(0), false, {}, {});
    auto definir = [&](const RetratoDaMaquina& r) { return tela.definir(r, false); };
    if constexpr (novo) atualizar(state, tela, definir, marcasDoInicio);
    else repetir(state, tela, definir);
}

template <bool novo> void maquina(benchmark::State& state) {
    bancada::qtDaBancada();
    const std::vector<ItemDaVerificacao> verificacao{{.nome = "teams", .ok = true, .texto = "ok"}};
    TelaMaquina tela(retrato(0), verificacao, false, {});
    auto definir = [&](const RetratoDaMaquina& r) { return tela.definir(r, verificacao, false); };
    if constexpr (novo) atualizar(state, tela, definir, marcasDaMaquina);
    else repetir(state, tela, definir);
}

template <bool novo> void custo(benchmark::State& state) {
    bancada::qtDaBancada();
    const RetratoDaMaquina primeiro = retrato(0);
    TelaCusto tela(primeiro.resumo, primeiro.erro, [](const QUrl&) {});
    auto definir = [&](const RetratoDaMaquina& r) { return tela.definir(r.resumo, r.erro); };
    if constexpr (novo) atualizar(state, tela, definir, marcasDoCusto);
    else repetir(state, tela, definir);
}

}  // namespace

BENCHMARK(inicio<true>)->Name("inicio")->Unit(benchmark::kMillisecond);
BENCHMARK(maquina<true>)->Name("maquina")->Unit(benchmark::kMillisecond);
BENCHMARK(custo<true>)->Name("custo")->Unit(benchmark::kMillisecond);
BENCHMARK(inicio<false>)->Name("inicio_igual")->Unit(benchmark::kMicrosecond);
BENCHMARK(maquina<false>)->Name("maquina_igual")->Unit(benchmark::kMicrosecond);
BENCHMARK(custo<false>)->Name("custo_igual")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

/*
 * Builds the home screen from a machine snapshot and checks what a user would see and trigger. A
 * snapshot from retratoBase() is altered, handed to the local Tela fixture, which renders it and
 * records the screen's callbacks, and the screen's texts are then compared in order. Later tests
 * pass a second snapshot through definir() and check that widgets and scroll position survive, and
 * the last one compares rendered pictures with references. Expected hours and durations assume the
 * base snapshot's time of 09:05.
 */
#include "ApoioVisual.hpp"
#include "Retratos.hpp"

#include "Visual/Componentes/AgentesEmParalelo.hpp"
#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/Contador.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Aparencia.hpp"
#include "Visual/Telas/TelaInicio.hpp"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

namespace zentrivo::visual {
namespace {

using namespace teste;

const QString vazioDeHoje =
    QString::fromUtf8("Sem execuções hoje. A máquina aguarda o próximo ciclo; os números aparecem depois da primeira execução.");

// The callbacks capture this, so a fixture must stay where it was built. Both recording members
// are declared before tela, which means they exist before the screen can call them and are
// destroyed after it.
struct Tela {
    std::vector<AgentesConfig> pedidos;
    int retomadas = 0;
    TelaInicio tela;
    explicit Tela(RetratoDaMaquina r, bool ocupado = false)
        : tela(
              std::move(r), ocupado, [this](AgentesConfig a) { pedidos.push_back(a); }, [this] { ++retomadas; }, saoPaulo()) {
        renderizar(tela, {1100, 900});
    }
    QStringList textos() const { return teste::textos(tela); }
};

TEST(TelaInicio, HeaderAndSituationLineForEachState) {
    struct Caso {
        const char* nome;
        std::function<void(RetratoDaMaquina&)> mudar;
        QStringList situacao;
    };
    const std::vector<Caso> casos = {
        {"idle", [](RetratoDaMaquina&) {}, {"Funcionando"}},
        {"working",
         [](RetratoDaMaquina& r) { r.emExecucao = {execucao("APP-1", Papel::dev, Ferramenta::claude, as(9, 0))}; },
         {"Trabalhando"}},
        {"paused without reason, runs still going",
         [](RetratoDaMaquina& r) {
             // An empty reason must leave no trailing colon: the line ends at "08:30". The run
             // added below shows that a pause outranks work in progress, since "Trabalhando" is
             // not expected.
             r.pausada = EstadoDoCiclo::Pausa{.por = "painel", .motivo = "", .em = as(8, 30)};
             r.emExecucao = {execucao("APP-1", Papel::dev, Ferramenta::claude, as(9, 0))};
         },
         {"Pausada", QString::fromUtf8("por painel às 08:30"), "Retomar"}},
        {"paused with reason",
         [](RetratoDaMaquina& r) {
             r.pausada = EstadoDoCiclo::Pausa{.por = "portal", .motivo = "<b>janela</b> de deploy", .em = as(7, 2)};
         },
         {"Pausada", QString::fromUtf8("por portal às 07:02: <b>janela</b> de deploy"), "Retomar"}},
        {"usage pauses in tool order, then the history failure",
         [](RetratoDaMaquina& r) {
             // Codex is put in first although Claude Code is expected first, so a screen that kept
             // the snapshot's order would fail.
             r.pausas = {{Ferramenta::codex, as(11, 30)}, {Ferramenta::claude, as(10, 0)}};
             // A history failure adds a line after the pauses but leaves the state at
             // "Funcionando".
             r.erro = "disco cheio";
         },
         {"Funcionando", QString::fromUtf8("Claude Code em pausa até 10:00"), QString::fromUtf8("Codex em pausa até 11:30"),
          QString::fromUtf8("O histórico não pôde ser lido: disco cheio")}},
    };
    for (const Caso& c : casos) {
        RetratoDaMaquina r = retratoBase();
        c.mudar(r);
        Tela t(r);
        QStringList textos = t.textos();
        EXPECT_EQ(textos.mid(0, 2), (QStringList{"Agora", QString::fromUtf8("mac-a · APP · atualizado às 09:05")})) << c.nome;
        // entre() yields the texts strictly between two markers, so an extra or missing line in
        // the situation area fails the case too.
        EXPECT_EQ(entre(textos, QString::fromUtf8("Situação da máquina"), "Cards abertos"), c.situacao) << c.nome;
    }
}

TEST(TelaInicio, TilesCountTodayAndTheAgentsAtWork) {
    struct Caso {
        std::int64_t falhas;
        const char* nota;
    };
    // Zero, one and two cover the three wordings: none, singular and plural.
    for (auto [falhas, nota] : {Caso{0, "nenhuma falha"}, Caso{1, "1 falha"}, Caso{2, "2 falhas"}}) {
        RetratoDaMaquina r = retratoBase();
        // The cost is set but has no text among the expected tiles.
        r.hoje = {.execucoes = 7, .falhas = falhas, .custo = 1.5, .abertos = 12};
        QStringList textos = Tela(r).textos();
        EXPECT_EQ(
            entre(textos, "Cards abertos", "Em execução"),
            (QStringList{"12", QString::fromUtf8("do projeto, no histórico desta máquina"), QString::fromUtf8("Execuções hoje"),
                         "7", nota, "Agentes ativos", "0 de 3", QString::fromUtf8("agentes em paralelo nesta máquina")}))
            << falhas;
    }
}

TEST(TelaInicio, RunsAreListedOnceUnderTheirStageReviewersTogether) {
    RetratoDaMaquina r = retratoBase();
    r.hoje.execucoes = 4;
    // The roles arrive out of column order. With the snapshot taken at 09:05, a start at 07:05
    // reads "2 h", 09:03 reads "2 min" and 09:05 reads "0 s". A revisorUX run belongs under
    // "Revisor", so the "UX" column stays empty, and the two reviewers keep the snapshot's order.
    r.emExecucao = {execucao("APP-1", Papel::revisorUX, Ferramenta::codex, as(7, 5)),
                    execucao("APP-2", Papel::dev, Ferramenta::claude, as(9, 3)),
                    execucao("APP-3", Papel::revisor, Ferramenta::grok, as(9, 4)),
                    execucao("APP-4", Papel::analista, Ferramenta::claude, as(9, 5))};
    QStringList textos = Tela(r).textos();
    EXPECT_EQ(entre(textos, QString::fromUtf8("Cards com agente trabalhando agora nesta máquina"), "Agentes em paralelo"),
              (QStringList{"Analista", "APP-4", "0 s", "Claude Code",  //
                           "Dev", "APP-2", "2 min", "Claude Code",     //
                           "UX", "Nenhum agente",                      //
                           "Revisor", "APP-1", "2 h", "Codex", "APP-3", "1 min", "Grok Build"}));
    // The running count is not capped at the configured total: four runs against three agents read
    // "4 de 3".
    EXPECT_EQ(entre(textos, "Agentes ativos").value(0), "4 de 3");
}

TEST(TelaInicio, EmptyColumnsAndTheEmptyDaySentence) {
    // No agent is running in either pass, so the four columns are empty both times. The sentence
    // must depend on today's run count alone.
    for (std::int64_t hoje : {0, 3}) {
        RetratoDaMaquina r = retratoBase();
        r.hoje.execucoes = hoje;
        QStringList textos = Tela(r).textos();
        EXPECT_EQ(textos.count("Nenhum agente"), 4) << hoje;
        EXPECT_EQ(textos.contains(vazioDeHoje), hoje == 0) << hoje;
    }
}

TEST(TelaInicio, ControlsCallTheirActionsAndAreDisabledWhileBusy) {
    RetratoDaMaquina r = retratoBase();
    r.pausada = EstadoDoCiclo::Pausa{.por = "painel", .motivo = "", .em = as(8, 30)};
    // One tool at its upper limit, one at zero and one in between. The counters appear with claude
    // first and grok second, which is not the field order here.
    r.agentes = {.grok = 2, .claude = 32, .codex = 0};
    Tela t(r);
    QTest::mouseClick(t.tela.botaoRetomar(), Qt::LeftButton);
    EXPECT_EQ(t.retomadas, 1);
    auto contadores = t.tela.findChildren<Contador*>();
    ASSERT_EQ(contadores.size(), 3);
    EXPECT_FALSE(contadores[0]->mais()->isEnabled());  // claude is at the most a tool may have
    QTest::mouseClick(contadores[1]->mais(), Qt::LeftButton);
    ASSERT_EQ(t.pedidos.size(), 1u);
    // The request carries the whole configuration with one value raised, grok from 2 to 3, rather
    // than a difference.
    EXPECT_EQ(t.pedidos[0], (AgentesConfig{.grok = 3, .claude = 32, .codex = 0}));

    // The snapshot is the same as before, so the true result comes from the busy flag alone. The
    // counter pointers taken earlier are used again below, which relies on definir() keeping those
    // widgets.
    EXPECT_TRUE(t.tela.definir(r, true));
    EXPECT_FALSE(t.tela.botaoRetomar()->isEnabled());
    for (Contador* c : contadores) {
        // isEnabledTo() also accounts for parents below the screen, so disabling a counter as a
        // whole satisfies this as well as disabling its button.
        EXPECT_FALSE(c->mais()->isEnabledTo(&t.tela));
        QTest::mouseClick(c->mais(), Qt::LeftButton);
    }
    QTest::mouseClick(t.tela.botaoRetomar(), Qt::LeftButton);
    // Both totals still hold the single call made before the screen became busy.
    EXPECT_EQ(t.retomadas, 1);
    EXPECT_EQ(t.pedidos.size(), 1u);
}

TEST(TelaInicio, ANewSnapshotUpdatesInPlaceAndAnEqualOneChangesNothing) {
    RetratoDaMaquina r = retratoBase();
    // Twelve runs in one column make the content taller than the 400 pixel window set below.
    for (int i = 0; i < 12; ++i)
        r.emExecucao.push_back(execucao("APP-" + std::to_string(i), Papel::dev, Ferramenta::claude, as(8, i)));
    Tela t(r);
    t.tela.resize(1100, 400);
    QScrollBar* barra = t.tela.verticalScrollBar();
    // Without this much range, setValue(100) would be clamped and the later scroll check would
    // prove nothing.
    ASSERT_GT(barra->maximum(), 100);
    barra->setValue(100);
    // Searches afresh on each call and skips hidden labels, so a box that was removed or hidden
    // gives nullptr.
    auto rotulo = [&](const QString& texto) -> Rotulo* {
        for (Rotulo* l : t.tela.findChildren<Rotulo*>())
            if (l->text() == texto && l->isVisibleTo(&t.tela)) return l;
        return nullptr;
    };
    Rotulo* chave = rotulo("APP-5");
    ASSERT_NE(chave, nullptr);
    ASSERT_NE(rotulo("APP-0"), nullptr);
    AgentesEmParalelo* agentes = t.tela.findChild<AgentesEmParalelo*>();

    // An equal snapshot with an equal busy flag reports no change.
    EXPECT_FALSE(t.tela.definir(r, false));
    RetratoDaMaquina seguinte = r;
    seguinte.geradoEm = as(9, 10);
    // Removing the first run moves APP-5 from index 5 to 4. Boxes reused by position would now
    // show it in another widget, so the pointer check below requires matching by card.
    seguinte.emExecucao.erase(seguinte.emExecucao.begin());
    seguinte.agentes.codex = 4;
    EXPECT_TRUE(t.tela.definir(seguinte, false));
    // Widgets released with deleteLater() remain children until this event is delivered, and no
    // event loop runs here to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rotulo("APP-5"), chave);  // the same box, updated
    EXPECT_EQ(rotulo("APP-0"), nullptr);
    EXPECT_EQ(barra->value(), 100);
    EXPECT_EQ(t.tela.findChild<AgentesEmParalelo*>(), agentes);
    EXPECT_EQ(agentes->agentes().codex, 4);
    EXPECT_TRUE(t.textos().contains(QString::fromUtf8("mac-a · APP · atualizado às 09:10")));
}

TEST(TelaInicio, LooksAsItsReferenceImages) {
    RetratoDaMaquina r = retratoBase();
    r.hoje = {.execucoes = 9, .falhas = 1, .custo = 3.2, .abertos = 14};
    r.pausas = {{Ferramenta::grok, as(11, 30)}};
    r.emExecucao = {execucao("APP-101", Papel::analista, Ferramenta::claude, as(8, 50)),
                    execucao("APP-97", Papel::dev, Ferramenta::codex, as(7, 40)),
                    execucao("APP-88", Papel::revisorUX, Ferramenta::grok, as(9, 1))};
    r.agentes = {.grok = 1, .claude = 2, .codex = 1};
    // The callbacks are empty because nothing is clicked in the picture tests.
    TelaInicio trabalhando(r, false, {}, {}, saoPaulo());
    compararComReferencia(renderizar(trabalhando, {1100, 820}), "inicio-trabalhando");

    RetratoDaMaquina parada = retratoBase();
    parada.pausada = EstadoDoCiclo::Pausa{.por = "painel", .motivo = "fim do sprint", .em = as(8, 30)};
    // The appearance is set globally, not per screen. It changes after the light picture has been
    // compared and before the dark screen is built, and goes back to light at the end so that
    // later tests do not inherit it.
    definirAparencia(Aparencia::escura);
    TelaInicio escura(parada, false, {}, {}, saoPaulo());
    compararComReferencia(renderizar(escura, {1100, 760}), "inicio-pausada-escuro");
    definirAparencia(Aparencia::clara);
}

}  // namespace
}  // namespace zentrivo::visual

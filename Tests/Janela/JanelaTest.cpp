#include "ApoioVisual.hpp"
#include "Bancada.hpp"
#include "Retratos.hpp"

#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Aparencia.hpp"
#include "Visual/Telas/Comum.hpp"
#include "Visual/Telas/JanelaNativa.hpp"
#include "Visual/Telas/TelaCusto.hpp"
#include "Visual/Telas/TelaEntrar.hpp"
#include "Visual/Telas/TelaInicio.hpp"
#include "Visual/Telas/TelaMaquina.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace zentrivo::visual {
namespace {

using namespace teste;
using Conteudo = JanelaNativa::Conteudo;
using Tela = ModeloDoApp::Tela;

// The assistant's screen until the real one is plugged in: its one button closes it.
class AssistenteSubstituto : public QWidget {
public:
    AssistenteSubstituto(AssistenteAberto& assistente, std::function<void()> sair) : assistente(&assistente) {
        botao = new Botao("Ir para o painel", {}, this);
        connect(botao, &QAbstractButton::clicked, this, sair);
    }
    AssistenteAberto* assistente;
    Botao* botao;
};

struct Janela {
    Bancada bancada;
    int fechamentos = 0;
    std::unique_ptr<JanelaNativa> janela;

    explicit Janela(bool comNucleo = true) : bancada(comNucleo) {
        janela = std::make_unique<JanelaNativa>(
            *bancada.modelo,
            [](AssistenteAberto& a, std::function<void()> sair) { return new AssistenteSubstituto(a, std::move(sair)); },
            [this] { ++fechamentos; }, saoPaulo());
        janela->setAttribute(Qt::WA_DontShowOnScreen);
        janela->show();
    }
    ~Janela() { janela.reset(); }
    ModeloDoApp& modelo() { return *bancada.modelo; }
    QString espera() const {
        auto* r = janela->espera()->findChild<Rotulo*>();
        return r ? r->text() : QString();
    }
    void escolher(Tela t) {
        int linha = static_cast<int>(std::find(ModeloDoApp::todasAsTelas.begin(), ModeloDoApp::todasAsTelas.end(), t) -
                                     ModeloDoApp::todasAsTelas.begin());
        QListWidget* lista = janela->barraLateral();
        QRect r = lista->visualItemRect(lista->item(linha));
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, r.center());
    }
};

LeituraDaMaquina comRetrato() { return {.retrato = retratoBase(), .motivo = std::nullopt}; }

TEST(JanelaNativa, TitleNameAndSizes) {
    Janela j;
    EXPECT_EQ(j.janela->objectName(), "janela");
    EXPECT_EQ(j.janela->windowTitle(), "Velquora Zentrivo");
    EXPECT_EQ(j.janela->minimumSize(), QSize(960, 640));
    QSize tela = QApplication::primaryScreen()->availableGeometry().size();
    EXPECT_EQ(j.janela->size(), QSize(1280, 860).boundedTo(tela).expandedTo(QSize(960, 640)));
    QStringList telas;
    for (int i = 0; i < j.janela->barraLateral()->count(); ++i) telas << j.janela->barraLateral()->item(i)->text();
    EXPECT_EQ(telas, (QStringList{QString::fromUtf8("Início"), QString::fromUtf8("Máquina"), "Custo", "Conta"}));
}

TEST(JanelaNativa, ContentFollowsTheModelInEachState) {
    {
        SCOPED_TRACE("opening: never the gate, the split view waits");
        Janela j;
        EXPECT_TRUE(j.modelo().iniciando());
        EXPECT_EQ(j.janela->conteudo(), Conteudo::divisao);
        EXPECT_EQ(j.janela->detalhe(), j.janela->espera());
        EXPECT_EQ(j.espera(), QString::fromUtf8("O ciclo ainda não roda: preparando a máquina…"));
    }
    {
        SCOPED_TRACE("signed out: the gate, then the wait for the browser, then a refusal");
        Janela j;
        j.bancada.abrir(false);
        EXPECT_EQ(j.janela->conteudo(), Conteudo::entrada);
        EXPECT_EQ(j.janela->portao()->estado(), TelaEntrar::Estado::entrar);
        j.bancada.ajustar([](NucleoFalso& n) { n.entrada = [] { return ResultadoDaEntrada::recusada("código expirado"); }; });
        QTest::mouseClick(j.janela->portao()->botao(), Qt::LeftButton);
        EXPECT_TRUE(j.modelo().entrando());
        EXPECT_EQ(j.janela->portao()->estado(), TelaEntrar::Estado::esperando);
        EXPECT_EQ(j.janela->portao()->botao()->text(), "Cancelar");
        j.bancada.soltar();
        EXPECT_EQ(j.janela->portao()->estado(), TelaEntrar::Estado::entrar);
        ASSERT_TRUE(j.modelo().avisoDaEntrada());
        EXPECT_TRUE(j.janela->portao()->aviso()->isVisibleTo(j.janela->portao()));
        EXPECT_EQ(j.janela->portao()->aviso()->text(), qtexto(*j.modelo().avisoDaEntrada()));
    }
    {
        SCOPED_TRACE("signed in without a project: the assistant, until it closes");
        Janela j;
        j.bancada.abrir(true, false, {.motivo = "esta máquina ainda não atende um projeto"});
        EXPECT_EQ(j.janela->conteudo(), Conteudo::assistente);
        auto* substituto = dynamic_cast<AssistenteSubstituto*>(j.janela->telaDoAssistente());
        ASSERT_NE(substituto, nullptr);
        ASSERT_EQ(j.bancada.assistentes.size(), 1u);
        EXPECT_EQ(substituto->assistente, j.bancada.assistentes[0]);
        QTest::mouseClick(substituto->botao, Qt::LeftButton);  // closes it under its own click
        EXPECT_EQ(j.janela->conteudo(), Conteudo::divisao);
        EXPECT_EQ(j.janela->detalhe(), j.janela->espera());
        EXPECT_EQ(j.espera(), QString::fromUtf8("O ciclo ainda não roda: esta máquina ainda não atende um projeto"));
        j.bancada.soltar();
    }
    {
        SCOPED_TRACE("signed in with a snapshot: the screens");
        Janela j;
        j.bancada.abrir(true, true, comRetrato(), "Ana Souza");
        EXPECT_EQ(j.janela->conteudo(), Conteudo::divisao);
        EXPECT_NE(dynamic_cast<TelaInicio*>(j.janela->detalhe()), nullptr);
        j.escolher(Tela::maquina);
        EXPECT_EQ(j.modelo().tela(), Tela::maquina);
        EXPECT_NE(dynamic_cast<TelaMaquina*>(j.janela->detalhe()), nullptr);
        j.escolher(Tela::custo);
        EXPECT_NE(dynamic_cast<TelaCusto*>(j.janela->detalhe()), nullptr);
        j.escolher(Tela::conta);
        EXPECT_EQ(j.janela->detalhe(), j.janela->conta());
        EXPECT_EQ(j.janela->conta()->estado(), TelaEntrar::Estado::conectada);
        EXPECT_EQ(j.janela->conta()->titulo()->text(), "Ana Souza");
    }
    {
        SCOPED_TRACE("no machine: the split view, waiting everywhere but the account");
        Janela j(false);
        j.modelo().abrir();
        EXPECT_EQ(j.janela->conteudo(), Conteudo::divisao);
        EXPECT_EQ(j.espera(), QString::fromUtf8("O ciclo ainda não roda: preparando a máquina…"));
        j.escolher(Tela::conta);
        EXPECT_EQ(j.janela->conta()->estado(), TelaEntrar::Estado::entrar);
        QTest::mouseClick(j.janela->conta()->botao(), Qt::LeftButton);  // does nothing without a machine
        EXPECT_FALSE(j.modelo().entrando());
    }
}

TEST(JanelaNativa, SidebarChoiceSurvivesTheGateAndKeysMoveIt) {
    Janela j;
    j.bancada.abrir(true, true, comRetrato());
    j.escolher(Tela::maquina);
    j.janela->barraLateral()->setFocus();
    QTest::keyClick(j.janela->barraLateral(), Qt::Key_Down);
    EXPECT_EQ(j.modelo().tela(), Tela::custo);
    QTest::keyClick(j.janela->barraLateral(), Qt::Key_Up);
    EXPECT_EQ(j.modelo().tela(), Tela::maquina);

    // "Sair" on the account screen: the gate replaces the split view.
    j.escolher(Tela::conta);
    j.escolher(Tela::maquina);
    j.modelo().sair();
    j.bancada.soltar();
    EXPECT_EQ(j.janela->conteudo(), Conteudo::entrada);
    j.bancada.ajustar([](NucleoFalso& n) {
        n.entrada = [] { return ResultadoDaEntrada::entrou("Ana Souza"); };
        n.sessao = true;
    });
    QTest::mouseClick(j.janela->portao()->botao(), Qt::LeftButton);
    j.bancada.soltar();
    EXPECT_EQ(j.janela->conteudo(), Conteudo::divisao);
    EXPECT_EQ(j.janela->barraLateral()->currentRow(), 1);
    EXPECT_NE(dynamic_cast<TelaMaquina*>(j.janela->detalhe()), nullptr);
}

TEST(JanelaNativa, ScreensUpdateInPlace) {
    Janela j;
    j.bancada.abrir(true, true, comRetrato());
    QWidget* inicio = j.janela->detalhe();
    RetratoDaMaquina r = retratoBase();
    r.pausada = EstadoDoCiclo::Pausa{.por = "painel", .motivo = "", .em = as(9, 0)};
    j.bancada.ajustar([&](NucleoFalso& n) { n.leitura = {.retrato = r}; });
    j.modelo().atualizar();
    j.bancada.soltar();
    EXPECT_EQ(j.janela->detalhe(), inicio);
    EXPECT_TRUE(textos(*inicio).contains("Retomar"));
}

TEST(JanelaNativa, ClosingHidesAndCtrlQCallsTheQuit) {
    Janela j;
    j.janela->close();
    EXPECT_FALSE(j.janela->isVisible());
    EXPECT_EQ(j.fechamentos, 0);
    trazerJanela();
    EXPECT_TRUE(j.janela->isVisible());
    QApplication::setActiveWindow(j.janela.get());
    QTest::keyClick(j.janela.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(j.fechamentos, 1);
    QTest::keyClick(j.janela.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(j.janela->isVisible());
}

TEST(JanelaNativa, NothingClippedAtTheDefaultAndMinimumSizes) {
    Janela j;
    // Runs in progress and a summary: the home and costs screens at their widest.
    LeituraDaMaquina leitura = comRetrato();
    leitura.retrato->emExecucao = {execucao("APP-101", Papel::analista, Ferramenta::claude, as(8, 50)),
                                   execucao("APP-97", Papel::dev, Ferramenta::codex, as(7, 40))};
    leitura.retrato->resumo.emplace();
    leitura.retrato->resumo->vazio = false;
    leitura.retrato->resumo->dias = 30;
    leitura.retrato->resumo->desde = "2026-11-15";
    leitura.retrato->resumo->total = {.execucoes = 42, .custo = 12.5, .segundos = 5400, .cards = 9, .falhas = 1};
    leitura.retrato->resumo->porAgente = {
        {.agente = "Dev", .ferramenta = "Claude Code", .execucoes = 20, .custo = 8.0, .segundos = 3000, .falhas = 1}};
    j.bancada.abrir(true, true, leitura);
    for (QSize tamanho : {QSize(1280, 860), QSize(960, 640)}) {
        SCOPED_TRACE(tamanho.width());
        for (Tela t : ModeloDoApp::todasAsTelas) {
            SCOPED_TRACE(static_cast<int>(t));
            j.escolher(t);
            QImage imagem = renderizar(*j.janela, tamanho);
            EXPECT_EQ(imagem.size(), tamanho);
            EXPECT_EQ(j.janela->barraLateral()->parentWidget()->width(), JanelaNativa::larguraDaBarraLateral);
            // Every visible button of the detail lies wholly inside the window.
            for (Botao* b : j.janela->detalhe()->findChildren<Botao*>()) {
                if (!b->isVisibleTo(j.janela.get())) continue;
                QRect r(b->mapTo(j.janela.get(), QPoint(0, 0)), b->size());
                auto* pagina = qobject_cast<QAbstractScrollArea*>(j.janela->detalhe());
                if (pagina && !pagina->viewport()->rect().contains(QRect(b->mapTo(pagina->viewport(), QPoint(0, 0)), b->size())))
                    continue;  // scrolled out of view, not clipped
                EXPECT_TRUE(j.janela->rect().contains(r)) << b->text().toStdString();
            }
            // A page wider than its pane can be scrolled sideways to its far edge.
            if (auto* pagina = qobject_cast<QScrollArea*>(j.janela->detalhe())) {
                QCoreApplication::processEvents();  // the bars are shown or hidden by a queued call
                const int excesso = pagina->widget()->width() - pagina->viewport()->width();
                EXPECT_LE(excesso, pagina->horizontalScrollBar()->maximum());
                if (excesso > 0) {
                    EXPECT_TRUE(pagina->horizontalScrollBar()->isVisibleTo(pagina));
                }
            }
        }
    }
}

TEST(JanelaNativa, ReferenceScreenshots) {
    {
        Janela j;
        j.bancada.abrir(true, true, {.motivo = "esta máquina ainda não atende um projeto"});
        compararComReferencia(renderizar(*j.janela, {1280, 860}), "janela-espera");
    }
    {
        Janela j;
        j.bancada.abrir(true, true, comRetrato(), "Ana Souza");
        j.escolher(Tela::conta);
        compararComReferencia(renderizar(*j.janela, {960, 640}), "janela-conta");
    }
}

}  // namespace
}  // namespace zentrivo::visual

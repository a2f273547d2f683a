/*
 * Tests the menu panel: which rows it offers for a given sign-in and update state, what those rows
 * do, where the panel lands on the screen and how it is painted. Menu joins the real content
 * object to a test bench, a fake updater and a log of callbacks, so a test sets the state, asks
 * for the rows afresh and compares texts or the logged order. Other tests feed PainelDaBarra
 * directly with a state and sample rows, then read its widgets or the pixels of a rendered image.
 * The default locale and the appearance are shared by the whole process, so a test that changes
 * one puts it back before it ends.
 */
#include "ApoioVisual.hpp"
#include "Bancada.hpp"
#include "Retratos.hpp"

#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Aparencia.hpp"
#include "Visual/Desenho/CorTema.hpp"
#include "Visual/Telas/MenuNativo.hpp"
#include "Visual/Telas/PainelDaBarra.hpp"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

#include <chrono>

namespace zentrivo::visual {
namespace {

using namespace teste;
using namespace std::chrono;

// 2026-12-18 10:05 in São Paulo.
const Pendente pendente{.versao = "1.5.0", .quando = sys_days{year{2026} / 12 / 18} + hours{13} + minutes{5}};

// The declaration order matters: conteudo is built from the bench's model, atualizacao and pedido,
// and members are constructed from top to bottom, so it has to stay last. feitas must also exist
// before a callback can write to it.
struct Menu {
    Bancada bancada;
    AtualizacaoFalsa atualizacao;
    PedidoDeJanela pedido;
    std::vector<std::string> feitas;
    ConteudoDoMenu conteudo;

    // Without updates the content gets a null updater, which is how the tests ask for a menu with
    // no update rows. The callbacks capture `this`, so a Menu has to stay where it was built.
    // mostrarJanela logs whether the sign-in was already running at that moment, which lets a test
    // check the order of the two steps.
    explicit Menu(bool comAtualizacao = true)
        : conteudo(*bancada.modelo, comAtualizacao ? &atualizacao : nullptr, pedido,
                   {.fecharApp = [this] { feitas.push_back("fecharApp"); },
                    .mostrarJanela = [this] { feitas.push_back(bancada.modelo->entrando() ? "janela (entrando)" : "janela"); }}) {
    }

    // The rows as "title | description".
    std::vector<std::string> linhas() {
        // The closing callback does nothing here because the rows are read and not run. A missing
        // description is written as "-", so it differs from an empty one.
        std::vector<std::string> r;
        for (const Linha& l : conteudo.linhas([] {}))
            r.push_back((l.titulo + " | " + l.descricao.value_or("-") + (l.secundaria ? " (s)" : "")).toStdString());
        return r;
    }
    // Runs the row titled `titulo`; true when it closed the panel.
    bool rodar(const QString& titulo) {
        // The rows are built for this call alone, with a callback that refers to the local
        // `fechou`, so none of them may be kept after the return. A title that matches no row also
        // gives false; a test expecting false needs a second check that the action ran.
        bool fechou = false;
        for (const Linha& l : conteudo.linhas([&] {
                 fechou = true;
                 feitas.push_back("fechar");
             }))
            if (l.titulo == titulo) l.acao();
        return fechou;
    }
};

TEST(MenuNativo, RowsPerState) {
    // The date in the install row follows the default locale, so the expected "18 de dez. de 2026,
    // 10:05" needs Brazilian Portuguese here.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const std::string fechar = "Fechar o app | - (s)";
    {
        SCOPED_TRACE("signed out, updates off");
        Menu m(false);
        m.bancada.abrir(false);
        EXPECT_EQ(m.linhas(), (std::vector<std::string>{"Entrar no Velquora | -", fechar}));
    }
    {
        SCOPED_TRACE("signed out, sign-in running, nothing pending");
        Menu m;
        m.bancada.abrir(false);
        m.bancada.modelo->entrar();
        EXPECT_EQ(m.linhas(),
                  (std::vector<std::string>{"Cancelar | A autorização no navegador", "Procurar atualização | -", fechar}));
    }
    {
        SCOPED_TRACE("signed in with a name, an update pending");
        Menu m;
        m.bancada.abrir(true, true, {}, "Ana Souza");
        m.atualizacao.definirPendente(pendente);
        EXPECT_EQ(m.linhas(), (std::vector<std::string>{"Abrir o Zentrivo | Ana Souza",
                                                        "Instalar agora | Versão 1.5.0 instala em 18 de dez. de 2026, 10:05",
                                                        "Adiar um dia | -", fechar}));
    }
    {
        SCOPED_TRACE("signed in without a name");
        Menu m(false);
        m.bancada.abrir(true);
        EXPECT_EQ(m.linhas(), (std::vector<std::string>{"Abrir o Zentrivo | -", fechar}));
    }
    // The default locale outlives the test; left in Portuguese it would change date texts in tests
    // that run later.
    QLocale::setDefault(QLocale::c());
}

TEST(MenuNativo, InstallDescriptionFollowsTheLocale) {
    // The locale is passed in, so the default one plays no part: the sentence stays Portuguese and
    // the date alone changes. U+202F is the narrow no-break space before AM; an ordinary space
    // there would make the comparison fail.
    EXPECT_EQ(descricaoDaInstalacao(pendente, QLocale(QLocale::English, QLocale::UnitedStates)).toStdString(),
              "Versão 1.5.0 instala em Dec 18, 2026, 10:05\u202FAM");
}

TEST(MenuNativo, AccountRowsCloseThePanelUpdateRowsDoNot) {
    Menu m;
    m.bancada.abrir(false);
    // "Entrar no Velquora": the window comes first, then the sign-in starts.
    EXPECT_TRUE(m.rodar("Entrar no Velquora"));
    // "janela" without "(entrando)" proves that the window was asked for before the sign-in began.
    // The panel closes ahead of both.
    EXPECT_EQ(m.feitas, (std::vector<std::string>{"fechar", "janela"}));
    EXPECT_TRUE(m.bancada.modelo->entrando());
    EXPECT_TRUE(m.pedido.pendente());
    m.feitas.clear();
    EXPECT_TRUE(m.rodar("Cancelar"));
    // Cancelling closes the panel but does not bring the window forward, so "fechar" stands alone
    // in the log.
    EXPECT_EQ(m.feitas, std::vector<std::string>{"fechar"});
    m.bancada.soltar();
    EXPECT_FALSE(m.bancada.modelo->entrando());

    EXPECT_FALSE(m.rodar(QString::fromUtf8("Procurar atualização")));
    m.atualizacao.definirPendente(pendente);
    EXPECT_FALSE(m.rodar("Instalar agora"));
    EXPECT_FALSE(m.rodar("Adiar um dia"));
    // This list is what proves the three update rows ran, since rodar() also gives false for a
    // title it does not find.
    EXPECT_EQ(m.atualizacao.chamadas, (std::vector<std::string>{"atualizar", "instalarAgora", "adiar"}));
    m.feitas.clear();
    EXPECT_FALSE(m.rodar("Fechar o app"));
    // Quitting goes straight to fecharApp, with no "fechar" before it.
    EXPECT_EQ(m.feitas, std::vector<std::string>{"fecharApp"});
}

TEST(MenuNativo, WithoutPopupsThePanelClosesWhenItLosesTheFocus) {
    EXPECT_EQ(MenuNativo::formaDaPlataforma(), MenuNativo::Forma::popup);  // offscreen
    Menu m;
    // QPointer turns null when the object it watches is destroyed, which lets the test observe a
    // menu that deletes itself. A plain pointer would be left dangling.
    QPointer<MenuNativo> menu = new MenuNativo(m.conteudo, MenuNativo::Forma::janelaDeApoio);
    EXPECT_EQ(menu->windowType(), Qt::Tool);
    // Qt then treats the widget as visible without putting a window on the display, so isVisible()
    // can still be checked.
    menu->setAttribute(Qt::WA_DontShowOnScreen);
    menu->abrirEm(std::nullopt);
    EXPECT_TRUE(menu->isVisible());
    QEvent desativada(QEvent::WindowDeactivate);
    QApplication::sendEvent(menu, &desativada);
    // The deletion may wait for the event loop, so the check polls while events are processed, for
    // up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(menu.isNull(), 20000);
}

// The panel is centred under the pointer with a gap of 8, then kept inside the area. At x 960 the
// left edge is 960 - 140 = 820 and the top is 10 + 8 = 18. At x 1915 the centred edge, 1775, would
// pass the limit 1920 - 280 = 1640, so 1640 wins; at x 3 it would be -137, so 0 wins. Near the
// bottom, 1075 + 8 + 200 passes 1080, and the panel goes above: 1075 - 8 - 200 = 867.
TEST(MenuNativo, PanelPositionStaysOnTheScreen) {
    const QRect area(0, 0, 1920, 1080);
    const QSize painel(280, 200);
    struct Caso {
        const char* nome;
        std::optional<QPoint> ponteiro;
        QPoint esperado;
    };
    for (const Caso& c : std::vector<Caso>{
             {"top bar, middle", QPoint(960, 10), QPoint(820, 18)},
             {"top bar, right edge", QPoint(1915, 10), QPoint(1640, 18)},
             {"top bar, left edge", QPoint(3, 10), QPoint(0, 18)},
             {"bottom panel: above the pointer", QPoint(960, 1075), QPoint(820, 867)},
             {"no pointer: upper right", std::nullopt, QPoint(1632, 8)},
         }) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(posicaoDoPainel(c.ponteiro, painel, area), c.esperado);
    }
    // A screen smaller than the panel: its upper left corner.
    EXPECT_EQ(posicaoDoPainel(QPoint(50, 50), painel, QRect(100, 100, 200, 150)), QPoint(100, 100));
}

// The first row keeps a copy of the pointer, so the counter has to outlive the rows. Null, the
// default, gives a row whose click counts nothing.
std::vector<Linha> linhasDeExemplo(int* cliques = nullptr) {
    return {{"Abrir o Zentrivo", QString("Ana Souza"), false,
             [cliques] {
                 if (cliques) ++*cliques;
             }},
            {"Fechar o app", std::nullopt, true, [] {}}};
}

TEST(PainelDaBarra, DetailIsCutAtTwoLinesAndTheWidthStays) {
    std::string longo;
    // Gives 290 characters, from "palavra0 " to "palavra29 ", far more than two lines of the panel
    // hold.
    for (int i = 0; i < 30; ++i) longo += "palavra" + std::to_string(i) + " ";
    PainelDaBarra painel({.texto = "Ciclo parado", .detalhe = longo, .tom = TomDaBarra::parado}, linhasDeExemplo());
    renderizar(painel);
    EXPECT_EQ(painel.width(), PainelDaBarra::largura);
    QString mostrado = painel.detalhe()->text();
    // One line break means two lines: the cut is made in the label's text itself, not just hidden
    // by its height.
    EXPECT_EQ(mostrado.count('\n'), 1);
    EXPECT_TRUE(mostrado.endsWith(QString::fromUtf8("…")));
    EXPECT_LE(painel.detalhe()->height(), 2 * QFontMetrics(painel.detalhe()->font()).lineSpacing() + 2);
    // The accessible name keeps the whole detail, so a screen reader is not limited to the
    // shortened text.
    EXPECT_EQ(painel.detalhe()->nomeAcessivel(), QString::fromStdString(longo));

    // An empty detail is shown, empty; none hides the line.
    painel.definir({.texto = "Ciclo parado", .detalhe = "", .tom = TomDaBarra::parado}, linhasDeExemplo());
    // isVisibleTo() asks whether the label would show if the panel did, so the answer does not
    // depend on the panel being on screen.
    EXPECT_TRUE(painel.detalhe()->isVisibleTo(&painel));
    EXPECT_EQ(painel.detalhe()->text(), "");
    painel.definir({.texto = "Entre no Velquora", .detalhe = std::nullopt, .tom = TomDaBarra::parado}, linhasDeExemplo());
    EXPECT_FALSE(painel.detalhe()->isVisibleTo(&painel));
}

TEST(PainelDaBarra, RowsHoverFillAndClickAndSecondaryTitle) {
    int cliques = 0;
    PainelDaBarra painel({.texto = "Em operação", .detalhe = "mac-a · APP", .tom = TomDaBarra::pronto},
                         linhasDeExemplo(&cliques));
    QImage antes = renderizar(painel);
    auto linhas = painel.linhas();
    // An ASSERT, because the lines below index both rows.
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0]->titulo()->cor(), CorTema::texto);
    EXPECT_EQ(linhas[1]->titulo()->cor(), CorTema::suave);
    EXPECT_FALSE(linhas[1]->descricao()->isVisibleTo(&painel));

    LinhaDePainel* linha = linhas[0];
    // A point near the row's upper right corner, where the row's fill can be read. It is mapped to
    // the panel because the image covers the whole panel.
    QPoint canto = linha->mapTo(&painel, QPoint(linha->width() - 14, 4));
    EXPECT_EQ(rgb(antes, canto.x(), canto.y()), CorTema::superficie.claro);
    QTest::mouseMove(linha, QPoint(20, 10));
    // The enter event is sent by hand, so the hover state does not depend on whether the simulated
    // move produced one.
    QEnterEvent entrada(QPointF(20, 10), QPointF(20, 10), QPointF(20, 10));
    QApplication::sendEvent(linha, &entrada);
    EXPECT_TRUE(linha->emCima());
    QImage sobre = painel.grab().toImage();
    EXPECT_EQ(rgb(sobre, canto.x(), canto.y()), CorTema::hover.claro);
    // An update in place keeps the row and its hover.
    painel.definir({.texto = "Pausada", .detalhe = "mac-a · APP", .tom = TomDaBarra::pausado}, linhasDeExemplo(&cliques));
    // The same pointer means the row widget was reused. A rebuilt row would lose its hover while
    // the mouse still rests on it.
    EXPECT_EQ(painel.linhas()[0], linha);
    EXPECT_TRUE(linha->emCima());
    QEvent saida(QEvent::Leave);
    QApplication::sendEvent(linha, &saida);
    EXPECT_FALSE(linha->emCima());

    QTest::mouseClick(linha, Qt::LeftButton, {}, QPoint(linha->width() - 3, linha->height() - 3));  // padding included
    EXPECT_EQ(cliques, 1);
}

TEST(PainelDaBarra, DotColourPerToneInBothAppearances) {
    for (Aparencia a : {Aparencia::clara, Aparencia::escura}) {
        definirAparencia(a);
        for (TomDaBarra tom : todosOsTonsDaBarra) {
            PainelDaBarra painel({.texto = "x", .detalhe = std::nullopt, .tom = tom}, {});
            QImage imagem = renderizar(painel);
            QPoint c = painel.centroDoPonto();
            EXPECT_EQ(rgb(imagem, c.x(), c.y()), corDoPonto(tom, a == Aparencia::escura));
        }
    }
    definirAparencia(Aparencia::clara);
    // The loop compares the painting with corDoPonto() itself, so a wrong colour there would pass;
    // this line ties one tone to a named theme colour.
    EXPECT_EQ(corDoPonto(TomDaBarra::pronto, false), CorTema::sucessoVivo.claro);
}

TEST(PainelDaBarra, ReferenceScreenshots) {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    {
        Menu m;
        m.bancada.abrir(false);
        MenuNativo menu(m.conteudo);
        compararComReferencia(renderizar(*menu.painel()), "painel-desconectado");
    }
    {
        RetratoDaMaquina r = retratoBase();
        Menu m;
        m.bancada.abrir(true, true, {.retrato = r}, "Ana Souza");
        m.atualizacao.definirPendente(pendente);
        MenuNativo menu(m.conteudo);
        compararComReferencia(renderizar(*menu.painel()), "painel-pendente");
        // The same menu is rendered again without being rebuilt, so its painting has to pick up
        // the new appearance by itself.
        definirAparencia(Aparencia::escura);
        compararComReferencia(renderizar(*menu.painel()), "painel-pendente-escuro");
        definirAparencia(Aparencia::clara);
    }
    QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace zentrivo::visual

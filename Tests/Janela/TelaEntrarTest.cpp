/*
 * Tests the sign-in screen as a function of its data: which of three states it shows, which texts
 * and button that gives, and how the card is laid out. Card builds the screen with three callbacks
 * that log their names and renders it once, so geometry and clicks can be checked at once. The
 * state tests read the visible texts and click the button; the others call definir() on a live
 * screen or compare a grabbed image with a stored one. The dark appearance is process-wide, so the
 * test that sets it restores the light one.
 */
#include "ApoioVisual.hpp"

#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Aparencia.hpp"
#include "Visual/Telas/TelaEntrar.hpp"

#include <gtest/gtest.h>

#include <QLayout>
#include <QTest>

namespace zentrivo::visual {
namespace {

using namespace teste;
using Estado = TelaEntrar::Estado;
using V = EstiloBotao::Variante;

// chamadas comes before tela because the callbacks given to the screen write to it, and they hold
// `this`, so a Card must not be moved.
struct Card {
    std::vector<std::string> chamadas;
    TelaEntrar tela;
    explicit Card(TelaEntrar::Dados dados)
        : tela(
              std::move(dados), [this] { chamadas.push_back("entrar"); }, [this] { chamadas.push_back("sair"); },
              [this] { chamadas.push_back("cancelar"); }) {
        // Rendering at a fixed size settles the layout; without it the geometry checks would read
        // sizes that were not computed yet.
        renderizar(tela, {800, 640});
    }
};

const QString textoDeEntrada = QString::fromUtf8(
    "Para configurar esta máquina, entre com a sua conta da Brelvanto. O navegador abre para você autorizar esta máquina.");

// Being connected beats waiting, and waiting beats the invitation to sign in: the first case sets
// both conectada and esperando and still expects the account. Its name holds "&" and "<b>", which
// have to appear literally and not as markup or a shortcut.
TEST(TelaEntrar, ThreeStatesTheFirstThatAppliesWinsAndTheButtonCallsItsAction) {
    struct Caso {
        const char* nome;
        TelaEntrar::Dados dados;
        Estado estado;
        QStringList textos;
        V variante;
        const char* chamada;
    };
    const std::vector<Caso> casos = {
        {"signed in with a name (waiting ignored)",
         {.nome = "Ana & <b>Souza</b>", .conectada = true, .aviso = std::nullopt, .esperando = true},
         Estado::conectada,
         {"Velquora", "Zentrivo", "Ana & <b>Souza</b>", QString::fromUtf8("Conectado ao Velquora nesta máquina."), "Sair"},
         V::secundario,
         "sair"},
        {"signed in without a name",
         {.conectada = true},
         Estado::conectada,
         {"Velquora", "Zentrivo", "Conta do Portal", QString::fromUtf8("Conectado ao Velquora nesta máquina."), "Sair"},
         V::secundario,
         "sair"},
        {"waiting for the browser",
         {.esperando = true},
         Estado::esperando,
         {"Velquora", "Zentrivo", "Autorize no navegador", QString::fromUtf8("Esta janela muda sozinha quando você voltar."),
          "Cancelar"},
         V::secundario,
         "cancelar"},
        {"signed out after a refusal",
         {.aviso = QString::fromUtf8("O Portal recusou a entrada: código expirado")},
         Estado::entrar,
         {"Velquora", "Zentrivo", "Entre no Velquora", textoDeEntrada,
          QString::fromUtf8("O Portal recusou a entrada: código expirado"), "Entrar"},
         V::primario,
         "entrar"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Card card(c.dados);
        EXPECT_EQ(card.tela.estado(), c.estado);
        EXPECT_EQ(textos(card.tela), c.textos);
        EXPECT_EQ(card.tela.botao()->estilo(), (EstiloBotao{.variante = c.variante, .grande = true}));
        EXPECT_TRUE(card.tela.titulo()->titulo());
        QTest::mouseClick(card.tela.botao(), Qt::LeftButton);
        // Comparing the whole list shows that one click made one call, and that the other two
        // actions stayed silent.
        EXPECT_EQ(card.chamadas, std::vector<std::string>{c.chamada});
    }
}

TEST(TelaEntrar, CardIsFixedWidthCentredAndTheButtonFillsIt) {
    Card card({.aviso = QString("aviso")});
    QWidget* c = card.tela.card();
    EXPECT_EQ(c->width(), TelaEntrar::largura);
    EXPECT_EQ(c->geometry().center().x(), card.tela.rect().center().x());
    // The height left over may be odd, so the vertical centre can be off by one pixel through
    // integer rounding.
    EXPECT_NEAR(c->geometry().center().y(), card.tela.rect().center().y(), 1);
    EXPECT_EQ(card.tela.botao()->width(), TelaEntrar::largura - 64);
    EXPECT_EQ(card.tela.aviso()->cor(), CorTema::erro);
    // A long notice wraps: its whole text fits in the card's height.
    card.tela.definir({.aviso = QString("palavra ").repeated(60)});
    // Layouts are normally recomputed later, by the event loop. Activating the outer one and then
    // the card's makes the new geometry readable now.
    card.tela.layout()->activate();
    c->layout()->activate();
    EXPECT_LE(card.tela.aviso()->geometry().bottom(), card.tela.botao()->geometry().top());
    // heightForWidth() is the height the wrapped text needs at this width, so a smaller label
    // would cut off lines.
    EXPECT_GE(card.tela.aviso()->height(), card.tela.aviso()->heightForWidth(card.tela.aviso()->width()));
}

TEST(TelaEntrar, UpdatesInPlaceAndANoticeGoesWithTheNextState) {
    Card card({.aviso = QString("recusada")});
    Rotulo* titulo = card.tela.titulo();
    // definir() tells whether anything changed: the same data again gives false.
    EXPECT_FALSE(card.tela.definir({.aviso = QString("recusada")}));
    EXPECT_TRUE(card.tela.definir({.esperando = true}));
    // The title label is the same object after the change of state, so pointers to it stay valid.
    EXPECT_EQ(card.tela.titulo(), titulo);
    EXPECT_FALSE(card.tela.aviso()->isVisibleTo(&card.tela));
    EXPECT_EQ(textos(card.tela).last(), "Cancelar");
}

TEST(TelaEntrar, ReferenceScreenshots) {
    // The temporary Card lives until the end of the full expression, long enough for grab() and
    // the comparison.
    compararComReferencia(Card({}).tela.grab().toImage(), "entrar-convite");
    compararComReferencia(Card({.aviso = QString::fromUtf8("Não foi possível entrar: o Portal não respondeu em 30 segundos.")})
                              .tela.grab()
                              .toImage(),
                          "entrar-aviso");
    definirAparencia(Aparencia::escura);
    compararComReferencia(Card({.nome = QString("Ana Souza"), .conectada = true}).tela.grab().toImage(), "entrar-conta-escuro");
    definirAparencia(Aparencia::clara);
}

}  // namespace
}  // namespace zentrivo::visual

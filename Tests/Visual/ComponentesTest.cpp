#include "ApoioVisual.hpp"

#include "Visual/Componentes/AgentesEmParalelo.hpp"
#include "Visual/Componentes/Barra.hpp"
#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/Cabecalho.hpp"
#include "Visual/Componentes/Card.hpp"
#include "Visual/Componentes/Contador.hpp"
#include "Visual/Componentes/Kpi.hpp"
#include "Visual/Componentes/Lista.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Componentes/Selo.hpp"
#include "Visual/Componentes/SiglaDaFerramenta.hpp"
#include "Visual/Componentes/Vazio.hpp"
#include "Visual/Desenho/Fonte.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace zentrivo::visual {
namespace {

using teste::renderizar;
using teste::rgb;
using teste::textos;
using V = EstiloBotao::Variante;

class Componentes : public ::testing::Test {
protected:
    void TearDown() override { definirAparencia(Aparencia::clara); }

    // Shows the widget in a window of its own and moves the pointer onto `alvo` (or off it).
    static void mostrar(QWidget& w) {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    static void apontar(QWidget& alvo) { QTest::mouseMove(&alvo, alvo.rect().center()); }
    static void afastar(QWidget& janela) { QTest::mouseMove(&janela, QPoint(janela.width() - 1, janela.height() - 1)); }
};

// The widget inside a window with a known background, so what it leaves unpainted shows.
struct Janela {
    std::unique_ptr<QWidget> janela = std::make_unique<QWidget>();
    explicit Janela(QWidget* filho, QSize tamanho = {240, 80}) {
        janela->setAutoFillBackground(true);
        QPalette p = janela->palette();
        p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        janela->setPalette(p);
        auto* l = new QHBoxLayout(janela.get());
        l->setContentsMargins(10, 10, 10, 10);
        l->addWidget(filho, 0, Qt::AlignLeft | Qt::AlignTop);
        l->addStretch(1);
        janela->resize(tamanho);
    }
    QImage imagem() const { return janela->grab().toImage().convertToFormat(QImage::Format_ARGB32); }
};

unsigned mistura(unsigned a, unsigned b, double opacidade) {
    unsigned r = 0;
    for (int d : {16, 8, 0})
        r |= static_cast<unsigned>(std::lround(((a >> d) & 0xFF) * opacidade + ((b >> d) & 0xFF) * (1 - opacidade))) << d;
    return r;
}

bool perto(unsigned a, unsigned b, int tolerancia = 3) {
    for (int d : {16, 8, 0})
        if (std::abs(static_cast<int>((a >> d) & 0xFF) - static_cast<int>((b >> d) & 0xFF)) > tolerancia) return false;
    return true;
}

TEST_F(Componentes, ButtonFillsFollowVariantAndPointerInBothAppearances) {
    struct Caso {
        V variante;
        std::optional<CorTema> repouso;  // none: nothing painted at rest
        CorTema sobre;
    };
    const Caso casos[] = {
        {V::primario, CorTema::marca, CorTema{0x35383E, 0xD5D7DA}},
        {V::secundario, CorTema::superficie, CorTema::folha},
        {V::fantasma, std::nullopt, CorTema::hover},
        {V::suave, CorTema::controle, CorTema{0xE1E4E7, 0x2F353E}},
        {V::perigo, CorTema::erro, CorTema{0x7A292A, 0xF1BDBA}},
    };
    for (Aparencia aparencia : {Aparencia::clara, Aparencia::escura}) {
        definirAparencia(aparencia);
        for (const auto& c : casos) {
            auto* botao = new Botao("Salvar", {.variante = c.variante, .grande = false});
            Janela j(botao);
            mostrar(*j.janela);
            afastar(*j.janela);
            ASSERT_EQ(botao->size(), QSize(botao->sizeHint().width(), 38));
            QPoint sonda = botao->mapTo(j.janela.get(), QPoint(6, 19));
            unsigned repouso = rgb(j.imagem(), sonda.x(), sonda.y());
            EXPECT_EQ(repouso, c.repouso ? c.repouso->resolve(aparencia).rgb() & 0xFFFFFFu : 0x808080u)
                << static_cast<int>(c.variante);
            apontar(*botao);
            EXPECT_TRUE(botao->sobre());
            EXPECT_EQ(rgb(j.imagem(), sonda.x(), sonda.y()), c.sobre.resolve(aparencia).rgb() & 0xFFFFFFu)
                << static_cast<int>(c.variante);
            afastar(*j.janela);
            EXPECT_FALSE(botao->sobre());
        }
    }
}

TEST_F(Componentes, DisabledButtonsAreHalfOpaqueAndIgnoreThePointerPressedOnesAreAt85) {
    auto* botao = new Botao("Rodar", {.variante = V::primario, .grande = true});
    botao->setEnabled(false);
    Janela j(botao);
    mostrar(*j.janela);
    EXPECT_EQ(botao->height(), 44);
    QPoint sonda = botao->mapTo(j.janela.get(), QPoint(6, 22));
    const unsigned marca = 0x14181E, fundo = 0x808080;
    EXPECT_TRUE(perto(rgb(j.imagem(), sonda.x(), sonda.y()), mistura(marca, fundo, 0.5)));
    apontar(*botao);
    EXPECT_FALSE(botao->sobre());
    EXPECT_TRUE(perto(rgb(j.imagem(), sonda.x(), sonda.y()), mistura(marca, fundo, 0.5)));

    botao->setEnabled(true);
    int cliques = 0;
    QObject::connect(botao, &QAbstractButton::clicked, [&] { ++cliques; });
    afastar(*j.janela);
    QTest::mousePress(botao, Qt::LeftButton, {}, QPoint(6, 22));
    ASSERT_TRUE(botao->isDown());
    unsigned apertado = rgb(j.imagem(), sonda.x(), sonda.y());
    EXPECT_TRUE(perto(apertado, mistura(botao->sobre() ? 0x35383E : marca, fundo, 0.85))) << std::hex << apertado;
    QTest::mouseRelease(botao, Qt::LeftButton, {}, QPoint(6, 22));
    EXPECT_EQ(cliques, 1);
}

TEST_F(Componentes, OnlyTheSecondaryVariantAndKeyboardFocusDrawABorder) {
    auto* secundario = new Botao("Cancelar", {.variante = V::secundario});
    auto* primario = new Botao("Salvar", {.variante = V::primario});
    auto* caixa = new QWidget;
    auto* l = new QHBoxLayout(caixa);
    l->addWidget(secundario);
    l->addWidget(primario);
    Janela j(caixa, {320, 80});
    mostrar(*j.janela);
    j.janela->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(j.janela.get()));
    auto topo = [&](QWidget* w) {
        QPoint p = w->mapTo(j.janela.get(), QPoint(w->width() / 2, 0));
        return rgb(j.imagem(), p.x(), p.y());
    };
    primario->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(primario->hasFocus());
    EXPECT_EQ(topo(primario), 0x0B5F73u);    // acento
    EXPECT_EQ(topo(secundario), 0xE6EAEEu);  // borda
    secundario->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(topo(primario), 0x14181Eu);  // fill, no border
    EXPECT_EQ(topo(secundario), 0x0B5F73u);
    // A click does not take focus (no border after pointing and clicking).
    QTest::mouseClick(primario, Qt::LeftButton);
    EXPECT_FALSE(primario->hasFocus());
}

TEST_F(Componentes, CounterAsksForTheNextValueAndShowsWhatItIsGiven) {
    std::vector<std::int64_t> pedidos;
    Contador contador(0, "Codex");
    QObject::connect(&contador, &Contador::pedido, [&](std::int64_t n) { pedidos.push_back(n); });
    EXPECT_EQ(textos(contador), (QStringList{QString::fromUtf8("−"), "0", "+"}));
    EXPECT_FALSE(contador.menos()->isEnabled());
    EXPECT_TRUE(contador.mais()->isEnabled());
    EXPECT_EQ(contador.menos()->accessibleName(), "Tirar um agente Codex");
    EXPECT_EQ(contador.mais()->accessibleName(), QString::fromUtf8("Pôr um agente Codex"));
    QTest::mouseClick(contador.menos(), Qt::LeftButton);
    QTest::mouseClick(contador.mais(), Qt::LeftButton);
    QTest::mouseClick(contador.mais(), Qt::LeftButton);
    // A press only asks: the value stays until the owner sets it.
    EXPECT_EQ(pedidos, (std::vector<std::int64_t>{1, 1}));
    EXPECT_EQ(contador.valor(), 0);

    Botao* menos = contador.menos();
    contador.definirValor(2);
    EXPECT_EQ(contador.menos(), menos);  // updated in place, not rebuilt
    EXPECT_EQ(textos(contador)[1], "2");
    EXPECT_TRUE(contador.menos()->isEnabled());
    QTest::mouseClick(contador.menos(), Qt::LeftButton);
    EXPECT_EQ(pedidos.back(), 1);
    contador.definirValor(0);
    EXPECT_FALSE(contador.menos()->isEnabled());
    EXPECT_EQ(renderizar(contador).height(), 38);
}

TEST_F(Componentes, ParallelAgentsAskToReplaceOnlyTheCountOfTheToolPressed) {
    std::vector<AgentesConfig> pedidos;
    AgentesConfig agentes{.grok = 1, .claude = 3, .codex = 0};
    AgentesEmParalelo card(agentes, false);
    QObject::connect(&card, &AgentesEmParalelo::pedido, [&](AgentesConfig a) { pedidos.push_back(a); });
    QStringList t = textos(card);
    ASSERT_EQ(t.size(), 2 + 3 * 3 + 1);
    EXPECT_EQ(t[0], "Agentes em paralelo");
    EXPECT_EQ(t[1], QString::fromUtf8("Nesta máquina, por ferramenta, sem limite"));
    EXPECT_EQ(t.mid(2, 9), (QStringList{QString::fromUtf8("−"), "3", "+", QString::fromUtf8("−"), "1", "+",
                                        QString::fromUtf8("−"), "0", "+"}));
    EXPECT_TRUE(t.last().startsWith("Cada agente faz um card por vez"));

    auto contadores = card.findChildren<Contador*>();
    ASSERT_EQ(contadores.size(), 3);
    EXPECT_EQ(contadores[1]->mais()->accessibleName(), QString::fromUtf8("Pôr um agente Grok Build"));
    EXPECT_FALSE(contadores[2]->menos()->isEnabled());
    QTest::mouseClick(contadores[1]->mais(), Qt::LeftButton);
    QTest::mouseClick(contadores[0]->menos(), Qt::LeftButton);
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0], (AgentesConfig{.grok = 2, .claude = 3, .codex = 0}));
    EXPECT_EQ(pedidos[1], (AgentesConfig{.grok = 1, .claude = 2, .codex = 0}));

    // The model's answer is shown in place; the next press steps from it.
    card.definirAgentes({.grok = 2, .claude = 3, .codex = 5});
    EXPECT_EQ(card.findChildren<Contador*>(), contadores);
    EXPECT_EQ(textos(card).mid(2, 9), (QStringList{QString::fromUtf8("−"), "3", "+", QString::fromUtf8("−"), "2", "+",
                                                   QString::fromUtf8("−"), "5", "+"}));
    EXPECT_TRUE(contadores[2]->menos()->isEnabled());
    QTest::mouseClick(contadores[2]->menos(), Qt::LeftButton);
    EXPECT_EQ(pedidos.back(), (AgentesConfig{.grok = 2, .claude = 3, .codex = 4}));

    card.definirOcupado(true);
    for (Contador* c : contadores) {
        EXPECT_FALSE(c->menos()->isEnabledTo(&card));
        EXPECT_FALSE(c->mais()->isEnabledTo(&card));
        QTest::mouseClick(c->mais(), Qt::LeftButton);
    }
    EXPECT_EQ(pedidos.size(), 3u);
    auto rotulos = card.findChildren<Rotulo*>();
    EXPECT_TRUE(rotulos.last()->isEnabledTo(&card));  // the explanation stays readable
    card.definirOcupado(false);
    EXPECT_TRUE(contadores[0]->mais()->isEnabledTo(&card));

    AgentesEmParalelo ocupado(agentes, true);
    for (Contador* c : ocupado.findChildren<Contador*>()) EXPECT_FALSE(c->mais()->isEnabledTo(&ocupado));
    for (auto* s : ocupado.findChildren<SiglaDaFerramenta*>()) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(s);
        ASSERT_NE(i, nullptr);
        EXPECT_TRUE(i->state().invisible);
    }
}

TEST_F(Componentes, OutsideTextThatLooksLikeMarkupIsShownLiterally) {
    const QString hostis[] = {"<b>negrito</b>", "<a href=\"https://x.example\">link</a>", "<img src=\"file:///etc/passwd\">",
                              "a &lt; b & c", "linha 1\nlinha 2"};
    for (const QString& texto : hostis) {
        Rotulo rotulo(texto, {}, CorTema::texto);
        EXPECT_EQ(rotulo.textFormat(), Qt::PlainText);
        EXPECT_EQ(rotulo.text(), texto);
        // What the tooltip renders is the text itself, whatever Qt guesses of the markup.
        QString dica = dicaLiteral(texto);
        QTextDocument documento;
        documento.setHtml(dica);
        EXPECT_TRUE(Qt::mightBeRichText(dica)) << texto.toStdString();
        EXPECT_EQ(documento.toPlainText(), texto) << texto.toStdString();
    }
    QWidget w;
    definirDica(w, "<b>x</b>");
    EXPECT_EQ(w.toolTip(), dicaLiteral("<b>x</b>"));
    definirDica(w, "");
    EXPECT_TRUE(w.toolTip().isEmpty());
}

// Rotulo measures its text with fewer layouts than QLabel: every size it gives must be the one
// QLabel gives for the same text, face, wrapping and minimum width, also after a change.
TEST_F(Componentes, TextsMeasureExactlyAsQtLabels) {
    struct Caso {
        QString texto;
        bool quebra;
        int minimo;
    };
    const QString longo = QString::fromUtf8("pode seguir com o card, a revisão já passou · Pessoa 12, 14:32 e mais um pouco");
    const Caso casos[] = {
        {"APP-101", false, 0},
        {longo, false, 40},
        {longo, true, 0},
        {longo, true, 40},
        {"linha 1\nlinha dois mais longa", true, 40},
        {QString::fromUtf8("Desenvolvimentoinquebrável"), true, 0},
        {"<b>x</b> &amp;", true, 0},
        {QString::fromUtf8("שלום עולם, מה שלומך היום"), true, 40},
        {"", true, 40},
    };
    // Narrow, wide, and every width around the text's one-line width (where wrapping starts).
    auto larguras = [](const QLabel& l) {
        std::vector<int> r{0, 1, 30, 40, 41, 90, 150, 220, 300, 500, 2000};
        const int linha = l.fontMetrics().horizontalAdvance(l.text().section('\n', 0, 0));
        for (int d = -4; d <= 4; ++d) r.push_back(linha + d);
        return r;
    };
    for (QFont fonte : {Fonte::sans(13.5, 400), Fonte::mono(13, 500), Fonte::sans(26, 600)}) {
        for (const Caso& c : casos) {
            Rotulo rotulo(QString(), fonte, CorTema::texto);
            QLabel qt;
            qt.setTextFormat(Qt::PlainText);
            qt.setFont(fonte);
            for (QLabel* l : {static_cast<QLabel*>(&rotulo), &qt}) {
                l->setWordWrap(c.quebra);
                if (c.minimo > 0) l->setMinimumWidth(c.minimo);
            }
            // First shown, then replaced by a longer text, then back: sizes follow each text.
            for (const QString& texto : {c.texto, c.texto + " " + c.texto, c.texto}) {
                rotulo.setText(texto);
                qt.setText(texto);
                const std::string nome = texto.toStdString() + " / " + fonte.family().toStdString();
                EXPECT_EQ(rotulo.sizeHint(), qt.sizeHint()) << nome;
                EXPECT_EQ(rotulo.minimumSizeHint(), qt.minimumSizeHint()) << nome;
                for (int w : larguras(qt)) EXPECT_EQ(rotulo.heightForWidth(w), qt.heightForWidth(w)) << nome << " at " << w;
            }
            // A new face measures anew.
            QFont maior = fonte;
            maior.setPointSizeF(fonte.pointSizeF() + 4);
            rotulo.setFont(maior);
            qt.setFont(maior);
            EXPECT_EQ(rotulo.sizeHint(), qt.sizeHint()) << c.texto.toStdString();
            for (int w : larguras(qt))
                EXPECT_EQ(rotulo.heightForWidth(w), qt.heightForWidth(w)) << c.texto.toStdString() << " at " << w;
        }
    }
}

TEST_F(Componentes, BarClampsItsPartAndReadsAsAPercentage) {
    struct Caso {
        double parte;
        const char* valor;
        double cheia;
    };
    const Caso casos[] = {{-0.5, "0%", 0},      {1.7, "100%", 1}, {0.456, "46%", 0.456},
                          {0.005, "1%", 0.005}, {0, "0%", 0},     {std::nan(""), "0%", 0}};
    for (const auto& c : casos) {
        Barra barra(c.parte, CorTema::acento);
        EXPECT_DOUBLE_EQ(barra.parte(), c.cheia);
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(&barra);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->role(), QAccessible::ProgressBar);
        EXPECT_EQ(i->text(QAccessible::Value), c.valor) << c.parte;
    }
    Barra metade(0.5, CorTema::acento);
    QImage imagem = renderizar(metade, {200, 6});
    EXPECT_EQ(imagem.height(), 6);
    EXPECT_EQ(rgb(imagem, 50, 3), 0x0B5F73u);
    EXPECT_EQ(rgb(imagem, 150, 3), 0xEEF1F4u);
    Barra vazia(-0.5, CorTema::acento);
    EXPECT_EQ(rgb(renderizar(vazia, {200, 6}), 3, 3), 0xEEF1F4u);
}

TEST_F(Componentes, TilesCardsAndHeadersShowOnlyWhatTheyAreGiven) {
    EXPECT_EQ(textos(Kpi("Custo hoje", std::nullopt, std::nullopt)), (QStringList{"Custo hoje", QString::fromUtf8("—")}));
    EXPECT_EQ(textos(Kpi("Cards", QString("12"), QString("desde ontem"))), (QStringList{"Cards", "12", "desde ontem"}));

    // A description without a title or actions is not drawn.
    EXPECT_EQ(textos(Card(std::nullopt, QString("sozinha"), Card::Espaco::padrao, {}, new Rotulo("x", {}, CorTema::texto))),
              QStringList{"x"});
    EXPECT_EQ(textos(Card(std::nullopt, QString("com ação"), Card::Espaco::padrao, {new Botao("Ir", {})}, nullptr)),
              (QStringList{"com ação", "Ir"}));
    auto* conteudo = new Rotulo("x", {}, CorTema::texto);
    Card semMargem(std::nullopt, std::nullopt, Card::Espaco::nenhum, {}, conteudo);
    renderizar(semMargem, {200, 60});
    EXPECT_EQ(conteudo->pos(), QPoint(0, 0));

    EXPECT_EQ(textos(Cabecalho("Máquina", std::nullopt, {}, {})), QStringList{"Máquina"});
    Cabecalho comTrilha("Custos", QString("Por dia"), {"Início", "Custos"}, {});
    EXPECT_EQ(textos(comTrilha), (QStringList{QString::fromUtf8("Início › Custos"), "Custos", "Por dia"}));
    Rotulo* titulo = comTrilha.findChildren<Rotulo*>()[1];
    EXPECT_EQ(QAccessible::queryAccessibleInterface(titulo)->role(), QAccessible::Heading);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(titulo)->text(QAccessible::Name), "Custos");

    Vazio bloco("Nada ainda", true);
    EXPECT_GE(renderizar(bloco).height(), 262);
    Vazio solto("Nada ainda", false);
    EXPECT_LT(renderizar(solto).height(), 40);
}

TEST_F(Componentes, BadgesAre24HighAndDrawTheirDotOnlyWhenAsked) {
    Selo curto("ok", Selo::Tom::sucesso, true);
    Selo longo("1 agente em paralelo nesta máquina", Selo::Tom::neutro, false);
    QImage comPonto = renderizar(curto);
    EXPECT_EQ(comPonto.height(), 24);
    EXPECT_EQ(renderizar(longo).height(), 24);
    EXPECT_EQ(rgb(comPonto, 2, 12), 0xE5F4EDu);                                    // sucesso-fundo
    EXPECT_TRUE(perto(rgb(comPonto, 13, 12), mistura(0x0F5C40, 0xE5F4ED, 0.85)));  // the dot
    Selo semPonto("ok", Selo::Tom::sucesso, false);
    EXPECT_EQ(renderizar(semPonto).width(), comPonto.width() - 12);
    EXPECT_EQ(rgb(renderizar(semPonto), 13, 3), 0xE5F4EDu);
}

TEST_F(Componentes, OnlyListRowsWithAnActionHighlightUnderThePointer) {
    int acoes = 0;
    auto* comAcao = new ItemLista(true, {new Rotulo("Abrir", {}, CorTema::texto)});
    auto* semAcao = new ItemLista(false, {new Rotulo("Ler", {}, CorTema::texto)});
    QObject::connect(comAcao, &ItemLista::acionado, [&] { ++acoes; });
    QObject::connect(semAcao, &ItemLista::acionado, [&] { ++acoes; });
    auto* lista = new Lista({comAcao, semAcao});
    lista->setFixedWidth(200);
    Janela j(lista, {240, 140});
    mostrar(*j.janela);
    afastar(*j.janela);
    auto sonda = [&](ItemLista* item) {
        QPoint p = item->mapTo(j.janela.get(), QPoint(6, item->height() / 2));
        return rgb(j.imagem(), p.x(), p.y());
    };
    EXPECT_EQ(sonda(comAcao), 0x808080u);
    apontar(*comAcao);
    EXPECT_EQ(sonda(comAcao), 0xF4F6F8u);  // fundo
    apontar(*semAcao);
    EXPECT_EQ(sonda(comAcao), 0x808080u);
    EXPECT_EQ(sonda(semAcao), 0x808080u);
    QTest::mouseClick(semAcao, Qt::LeftButton);
    QTest::mouseClick(comAcao, Qt::LeftButton);
    EXPECT_EQ(acoes, 1);
}

TEST_F(Componentes, ToolBadgesUseTheirToolsColours) {
    struct Caso {
        Ferramenta ferramenta;
        unsigned claro, escuro;
    };
    const Caso casos[] = {{Ferramenta::claude, 0x0B5F73, 0x8FD0DE},
                          {Ferramenta::grok, 0x5C9BAA, 0x5C9BAA},
                          {Ferramenta::codex, 0xA9CCD4, 0x3F6F7B}};
    for (const auto& c : casos) {
        SiglaDaFerramenta sigla(c.ferramenta);
        EXPECT_EQ(rgb(renderizar(sigla), 3, 14), c.claro);
        definirAparencia(Aparencia::escura);
        EXPECT_EQ(rgb(renderizar(sigla), 3, 14), c.escuro);
        definirAparencia(Aparencia::clara);
    }
    EXPECT_STREQ(SiglaDaFerramenta::estilo(Ferramenta::codex).letras, "Cx");
}

// Screenshots: the card of agents in both appearances and every button variant.
TEST_F(Componentes, LooksAsItsReferenceImages) {
    AgentesEmParalelo agentes({.grok = 1, .claude = 3, .codex = 0}, false);
    ASSERT_TRUE(agentes.hasHeightForWidth());  // the explanation wraps: it grows downwards only
    const QSize tamanho(560, agentes.heightForWidth(560));
    teste::compararComReferencia(renderizar(agentes, tamanho), "agentes-claro");
    definirAparencia(Aparencia::escura);
    teste::compararComReferencia(renderizar(agentes, tamanho), "agentes-escuro");
    definirAparencia(Aparencia::clara);

    QWidget painel;
    auto* coluna = new QVBoxLayout(&painel);
    auto* botoes = new QHBoxLayout;
    for (V v : {V::primario, V::secundario, V::fantasma, V::suave, V::perigo})
        botoes->addWidget(new Botao("Botão", {.variante = v}));
    coluna->addLayout(botoes);
    auto* selos = new QHBoxLayout;
    selos->addWidget(new Selo("Pronta", Selo::Tom::sucesso, true));
    selos->addWidget(new Selo("Falhou", Selo::Tom::erro, true));
    selos->addWidget(new Selo("Parada", Selo::Tom::neutro, false));
    selos->addWidget(new Selo("Nova", Selo::Tom::info, false));
    selos->addStretch(1);
    coluna->addLayout(selos);
    auto* kpis = new QHBoxLayout;
    kpis->addWidget(new Kpi("Custo hoje", QString("US$ 12,50"), QString("3 execuções")));
    kpis->addWidget(new Kpi("Cards", std::nullopt, std::nullopt));
    coluna->addLayout(kpis);
    coluna->addWidget(new LinhaDeBarra("Claude Code", "US$ 8,00", 0.64));
    QPalette p = painel.palette();
    p.setColor(QPalette::Window, CorTema::fundo.resolve());
    painel.setPalette(p);
    painel.setAutoFillBackground(true);
    teste::compararComReferencia(renderizar(painel, {560, 260}), "componentes-claro");
}

}  // namespace
}  // namespace zentrivo::visual

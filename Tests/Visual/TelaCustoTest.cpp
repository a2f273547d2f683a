/*
 * GoogleTest cases that follow cost data from the history summary's rows through per-day sums to
 * chart pixels and the texts of the cost screen. The pure functions are checked first, then the
 * chart through Grafico, then the whole screen through Custo. Both helpers render in their
 * constructor, so geometry and colours exist before a test reads them. The appearance is shared
 * between tests, so a test that switches to dark sets it back to light before it ends.
 */
#include "ApoioVisual.hpp"
#include "Retratos.hpp"

#include "Visual/Componentes/Barra.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Aparencia.hpp"
#include "Visual/Desenho/CorTema.hpp"
#include "Visual/Telas/PorDia.hpp"
#include "Visual/Telas/TelaCusto.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include <cmath>
#include <limits>

namespace zentrivo::visual {
namespace {

using namespace teste;
using Dia = TelaCusto::Dia;

// Builds a row with the three fields these tests need; the others keep their defaults.
ResumoDoHistorico::PorDia linhaDoDia(std::string dia, std::string ferramenta, std::optional<double> custo) {
    return {.dia = std::move(dia), .ferramenta = std::move(ferramenta), .custo = custo};
}

// Rows are matched by exact day and exact tool name. Three days from 2026-02-27 run into March
// because 2026 is not a leap year, and 2026-02-28 has no row but must still get an entry of zeros.
TEST(CustoPorDia, AddsRowsByDayAndSeriesOverThePeriodsDaysOnly) {
    ResumoDoHistorico r;
    r.dias = 3;
    r.desde = "2026-02-27";
    r.porDia = {
        linhaDoDia("2026-02-27", "Claude Code", 1.5),
        linhaDoDia("2026-02-27", "Claude Code", 2.0),  // same key adds
        linhaDoDia("2026-02-27", "Codex", 0.25),
        linhaDoDia("2026-02-27", "codex", 9.0),                // raw code: not a series
        linhaDoDia("2026-03-01", "Grok Build", std::nullopt),  // absent counts 0
        linhaDoDia("2026-03-01", "Grok Build", 4.0),
        linhaDoDia("2026-03-02", "Claude Code", 7.0),  // after the period
        linhaDoDia("2026-02-26", "Codex", 7.0),        // before it
    };
    // The amounts stand in the order Claude Code, Grok Build, Codex. The first day gives 1.5 + 2.0
    // = 3.5 and 0.25; had "codex" been matched regardless of case, the last would be 9.25.
    EXPECT_EQ(TelaCusto::custoPorDia(r),
              (std::vector<Dia>{{"2026-02-27", {3.5, 0, 0.25}}, {"2026-02-28", {0, 0, 0}}, {"2026-03-01", {0, 4.0, 0}}}));

    // Without a readable start or a positive length there are no days at all.
    for (auto [desde, dias] : std::vector<std::pair<std::string, std::int64_t>>{
             {"", 30}, {"2026-11", 30}, {"2026-xx-01", 30}, {"2026-02-30", 30}, {"2026-11-15", 0}}) {
        // The rows from above stay in place, so an empty result comes from the start or the length
        // alone. 2026-02-30 has the right shape but is no calendar date, and the last pair has a
        // good start with zero days.
        r.desde = desde;
        r.dias = dias;
        EXPECT_TRUE(TelaCusto::custoPorDia(r).empty()) << desde << " " << dias;
    }
}

// A link becomes an address when its scheme is http or https and it names a host; anything else,
// including no link, gives an empty optional.
TEST(CustoPorDia, OnlyHttpAddressesWithAHostAreCardLinks) {
    struct Caso {
        std::optional<std::string> link;
        bool link_;
    };
    // The refused cases each break one part of the rule: no text, another scheme, a scheme with no
    // host after it, a relative path, a missing scheme, and a space inside the host.
    const Caso casos[] = {
        {"https://exemplo.atlassian.net/browse/APP-12", true},
        {"http://jira.local:8080/browse/APP-1", true},
        {"HTTPS://EXEMPLO.atlassian.net/browse/APP-1", true},
        {std::nullopt, false},
        {"", false},
        {"javascript:alert(1)", false},
        {"JavaScript://exemplo.com/%0Aalert(1)", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<b>x</b>", false},
        {"ftp://exemplo.com/a", false},
        {"https://", false},
        {"https:///browse/APP-1", false},
        {"/browse/APP-1", false},
        {"exemplo.com/browse/APP-1", false},
        {"https://exem plo.com/", false},
    };
    for (const Caso& c : casos) {
        auto url = TelaCusto::enderecoDoCard(c.link);
        EXPECT_EQ(url.has_value(), c.link_) << c.link.value_or("(none)");
        if (url) {
            // The comparison is case-sensitive, so the HTTPS case also proves that the scheme
            // comes out in lower case.
            EXPECT_TRUE(url->scheme() == "http" || url->scheme() == "https");
        }
    }
}

// A chart of `dias` laid out so each column is 40 wide.
struct Grafico {
    PorDia grafico;
    QImage imagem;
    // Needs at least one day, since the width is worked out from the number of columns and the
    // gaps between them.
    explicit Grafico(std::vector<Dia> dias) {
        grafico.definir(dias);
        int n = static_cast<int>(dias.size());
        // Four days give 4 * 40 + 3 * 3 = 169 pixels, which leaves no remainder to share out
        // between columns.
        imagem = renderizar(grafico, {n * 40 + (n - 1) * 3, grafico.sizeHint().height()});
    }
    // The colour at the middle of column `i`, `y` pixels above the chart's bottom line.
    unsigned cor(std::size_t i, int y) const {
        // A column's geometry is relative to the bars area, hence the mapping to the chart, whose
        // image is being read. QRect::bottom() is the last row inside the rectangle, so y = 0 is
        // the lowest pixel of the column and y = 179 the top one of a 180-high column.
        QRect c = grafico.colunas()[i]->geometry();
        QPoint base = grafico.barras()->mapTo(&grafico, QPoint(c.center().x(), c.bottom()));
        return rgb(imagem, base.x(), base.y() - y);
    }
};

// Drops the alpha byte so the value can be compared with plain RRGGBB numbers. It resolves under
// the appearance in force at the time of the call.
unsigned valor(CorTema cor) { return cor.resolve().rgb() & 0xFFFFFFu; }

TEST(GraficoPorDia, TallestDayIs180HighSeriesStackFromClaudeUpAndEmptyDaysKeepTheirSlot) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The largest daily total sets the scale: 6 fills 180 pixels, so one unit is 30. The last day
    // holds a negative, a NaN and an infinity, which must count as zero and must not disturb that
    // maximum.
    Grafico g({{"2026-11-15", {1, 2, 3}},  // tallest: 30 + 60 + 90
               {"2026-11-16", {0, 0, 0}},
               {"2026-11-17", {3, 0, 0}},
               {"2026-11-18", {-5, nan, inf}}});
    auto colunas = g.grafico.colunas();
    ASSERT_EQ(colunas.size(), 4u);
    EXPECT_EQ(g.grafico.barras()->height(), 180);

    EXPECT_EQ(colunas[0]->alturas(), (std::array<int, 3>{30, 60, 90}));
    // Samples the first and last pixel of each band, so a series shifted by one pixel fails: 0 to
    // 29, 30 to 89 and 90 to 179.
    for (auto [y, cor] : std::vector<std::pair<int, CorTema>>{{0, CorTema::modelo1},
                                                              {29, CorTema::modelo1},
                                                              {30, CorTema::modelo2},
                                                              {89, CorTema::modelo2},
                                                              {90, CorTema::modelo3},
                                                              {179, CorTema::modelo3}})
        EXPECT_EQ(g.cor(0, y), valor(cor)) << y;
    EXPECT_NE(g.cor(0, 180), valor(CorTema::modelo3));  // exactly 180, not one more

    EXPECT_EQ(colunas[2]->alturas(), (std::array<int, 3>{90, 0, 0}));
    EXPECT_EQ(g.cor(2, 89), valor(CorTema::modelo1));
    // A height of 90 covers pixels 0 to 89, so pixel 90 is already background.
    EXPECT_NE(g.cor(2, 90), valor(CorTema::modelo1));

    // Empty day and a day of unusable amounts: no height at all, yet the slot is there.
    for (std::size_t i : {1u, 3u}) {
        EXPECT_EQ(colunas[i]->alturas(), (std::array<int, 3>{0, 0, 0})) << i;
        for (int y : {0, 1, 90})
            for (CorTema c : {CorTema::modelo1, CorTema::modelo2, CorTema::modelo3}) EXPECT_NE(g.cor(i, y), valor(c));
    }
    for (std::size_t i = 1; i < colunas.size(); ++i) {
        // QRect::right() is x + width - 1; adding 1 gives the first pixel past the column, and 3
        // is the gap.
        EXPECT_EQ(colunas[i]->x(), colunas[i - 1]->geometry().right() + 1 + 3) << i;
        EXPECT_NEAR(colunas[i]->width(), colunas[0]->width(), 1) << i;
    }

    // Dates read day/month and amounts use a decimal comma. The day of unusable amounts reads
    // 0,00, just like the empty one.
    const QStringList nomes{"15/11: US$ 6,00", "16/11: US$ 0,00", "17/11: US$ 3,00", "18/11: US$ 0,00"};
    for (std::size_t i = 0; i < colunas.size(); ++i) {
        // The tooltip is compared through dicaLiteral, while the accessible name below must be the
        // bare text.
        EXPECT_EQ(colunas[i]->toolTip(), dicaLiteral(nomes[static_cast<qsizetype>(i)]));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(colunas[i]);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), nomes[static_cast<qsizetype>(i)]);
    }
}

TEST(GraficoPorDia, AllZeroDrawsNothingAndNoDaysKeepsTheLegend) {
    // With every total at zero there is no maximum to scale by, so the heights must come out as 0
    // instead of a division by zero.
    Grafico zero({{"2026-11-15", {0, 0, 0}}, {"2026-11-16", {0, 0, 0}}});
    for (ColunaDoDia* c : zero.grafico.colunas()) {
        EXPECT_EQ(c->alturas(), (std::array<int, 3>{0, 0, 0}));
        EXPECT_TRUE(c->accessibleName().endsWith(": US$ 0,00"));
    }
    PorDia vazio;
    // A new chart already has no days, so an empty list changes nothing and the result is false.
    EXPECT_FALSE(vazio.definir({}));
    EXPECT_EQ(teste::textos(vazio), (QStringList{"Claude Code", "Grok Build", "Codex"}));
    // Lays the chart out so the height can be read: the bars area keeps its 180 pixels even with
    // no columns.
    renderizar(vazio, {300, vazio.sizeHint().height()});
    EXPECT_EQ(vazio.barras()->height(), 180);
}

// definir reports whether the days changed, and it reuses existing column widgets by position,
// adding or dropping them at the end. The widget pointers saved in antes prove the reuse.
TEST(GraficoPorDia, UpdatesItsColumnsInPlace) {
    PorDia g;
    std::vector<Dia> dias{{"2026-11-15", {1, 0, 0}}, {"2026-11-16", {2, 0, 0}}};
    EXPECT_TRUE(g.definir(dias));
    auto antes = g.colunas();
    EXPECT_FALSE(g.definir(dias));  // equal: nothing to do
    // Raises the first day's total from 1 to 5, which makes it the tallest: 180 / 5 = 36 pixels
    // per unit, hence 36 and 144 further down. The second day, 2 until now the maximum, has to be
    // rescaled though its own amounts are unchanged.
    dias[0].custos[2] = 4;
    dias.push_back({"2026-11-17", {0, 0, 1}});
    EXPECT_TRUE(g.definir(dias));
    auto depois = g.colunas();
    ASSERT_EQ(depois.size(), 3u);
    // Compares addresses, not contents: the same widget must still be there.
    EXPECT_EQ(depois[0], antes[0]);
    EXPECT_EQ(depois[1], antes[1]);
    EXPECT_EQ(depois[0]->alturas(), (std::array<int, 3>{36, 0, 144}));
    EXPECT_EQ(depois[1]->toolTip(), dicaLiteral("16/11: US$ 2,00"));
    dias.resize(1);
    EXPECT_TRUE(g.definir(dias));
    EXPECT_EQ(g.colunas().size(), 1u);
    EXPECT_EQ(g.colunas()[0], antes[0]);
}

TEST(GraficoPorDia, DarkAppearanceDrawsTheDarkSeriesColours) {
    // Set before the chart is built, because Grafico renders in its constructor.
    definirAparencia(Aparencia::escura);
    // Three equal amounts share the 180 pixels as 60 each, so heights 10, 70 and 130 each fall
    // inside a different band.
    Grafico g({{"2026-11-15", {1, 1, 1}}});
    EXPECT_EQ(g.cor(0, 10), 0x8FD0DEu);
    EXPECT_EQ(g.cor(0, 70), 0x5C9BAAu);
    EXPECT_EQ(g.cor(0, 130), 0x3F6F7Bu);
    definirAparencia(Aparencia::clara);
}

// A 30-day summary from 2026-11-15 with every section filled.
ResumoDoHistorico resumoCheio() {
    ResumoDoHistorico r;
    r.vazio = false;
    r.dias = 30;
    r.desde = "2026-11-15";
    // The totals are given on their own and disagree with the rows below: the stages add up to
    // 10.00 against 12.50 here, and three cards are listed against 9. A screen that summed rows
    // itself would show other figures.
    r.total = {.execucoes = 42, .custo = 12.5, .segundos = 5400, .cards = 9, .falhas = 1};
    for (int d = 0; d < 30; d += 3) {
        std::string dia = "2026-11-" + std::to_string(15 + d);
        if (15 + d > 30) dia = "2026-12-0" + std::to_string(15 + d - 30);
        r.porDia.push_back(linhaDoDia(dia, "Claude Code", 0.4 + d * 0.02));
        r.porDia.push_back(linhaDoDia(dia, "Grok Build", 0.2));
        // d advances by 3, so it is even on every second pass: 0, 6, 12, 18 and 24.
        if (d % 2 == 0) r.porDia.push_back(linhaDoDia(dia, "Codex", 0.3));
    }
    // The last stage lacks both cost and mean time, to show how absent values are written.
    r.porEtapa = {{.etapa = "Desenvolvimento", .execucoes = 20, .custo = 8.0, .mediaSegundos = 600},
                  {.etapa = "Análise", .execucoes = 12, .custo = 2.0, .mediaSegundos = 120},
                  {.etapa = "Tela", .execucoes = 2, .custo = std::nullopt, .mediaSegundos = std::nullopt}};
    r.porAgente = {{.agente = "Dev", .ferramenta = "Claude Code", .execucoes = 20, .custo = 8.0, .segundos = 3000, .falhas = 1},
                   {.agente = "Revisor", .ferramenta = "Codex", .execucoes = 8, .custo = 1.5, .segundos = 900, .falhas = 2},
                   {.agente = "Analista", .ferramenta = "Grok Build", .execucoes = 12, .custo = 2.0, .segundos = 600}};
    r.porModelo = {{.ferramenta = "Claude Code", .modelo = "opus", .execucoes = 20, .custo = 8.0, .tokens = 1234567},
                   {.ferramenta = "Codex", .modelo = "não informado", .execucoes = 8, .custo = std::nullopt, .falhas = 0}};
    // One card has a web link; the other two have schemes that must not open. The second title
    // looks like markup and the third card has no title.
    r.topCards = {
        {.chave = "APP-12",
         .titulo = "Tela de login",
         .link = "https://exemplo.atlassian.net/browse/APP-12",
         .execucoes = 5,
         .custo = 4.25,
         .segundos = 1800},
        {.chave = "APP-13", .titulo = "<b>x</b>", .link = "javascript:alert(1)", .execucoes = 2, .custo = 1.0, .segundos = 300},
        {.chave = "APP-14",
         .titulo = std::nullopt,
         .link = "file:///etc/passwd",
         .execucoes = 1,
         .custo = std::nullopt,
         .segundos = 60}};
    r.tempoPorStatus = {{.status = "Em desenvolvimento", .mediaHoras = 5.25, .passagens = 4},
                        {.status = "Fila", .mediaHoras = 0, .passagens = 1}};
    return r;
}

// Holds the screen and records each address it asks to open, so no browser is involved. The
// callback captures this, so the object has to stay where it was built. abertos is declared before
// tela and therefore outlives it.
struct Custo {
    std::vector<QUrl> abertos;
    TelaCusto tela;
    Custo(std::optional<ResumoDoHistorico> r, std::optional<std::string> erro)
        : tela(std::move(r), std::move(erro), [this](const QUrl& u) { abertos.push_back(u); }) {
        renderizar(tela, {1100, 1400});
    }
    QStringList textos() const { return teste::textos(tela); }
};

// The subtitle used when there is no summary to describe.
const QString semResumo = QString::fromUtf8("Custo e consumo desta máquina, pelo histórico local");

TEST(TelaCusto, ErrorWinsOverTheSummaryAndAnEmptyPeriodIsNotAPageOfZeros) {
    // Days and start are filled in but nothing else is, so the period must not appear in the
    // subtitle.
    ResumoDoHistorico vazio;
    vazio.dias = 30;
    vazio.desde = "2026-11-15";
    const QString nada =
        QString::fromUtf8("Ainda não há execuções no histórico desta máquina. As execuções entram a cada ciclo.");
    struct Caso {
        std::optional<ResumoDoHistorico> resumo;
        std::optional<std::string> erro;
        QStringList esperado;
    };
    // The first case passes a full summary together with an error, and none of the summary's texts
    // may appear. The second error must be shown letter for letter, not rendered as an image.
    const std::vector<Caso> casos = {
        {resumoCheio(),
         "database is locked",
         {"Custo", semResumo, QString::fromUtf8("O histórico não pôde ser lido: database is locked")}},
        {std::nullopt,
         "<img src=\"file:///x\">",
         {"Custo", semResumo, QString::fromUtf8("O histórico não pôde ser lido: <img src=\"file:///x\">")}},
        {vazio, std::nullopt, {"Custo", semResumo, nada}},
        {std::nullopt, std::nullopt, {"Custo", semResumo, nada}},
    };
    for (const Caso& c : casos) EXPECT_EQ(Custo(c.resumo, c.erro).textos(), c.esperado);
}

TEST(TelaCusto, FullSummaryTextsInOrder) {
    Custo c(resumoCheio(), std::nullopt);
    QStringList t = c.textos();
    EXPECT_EQ(t.mid(0, 2), (QStringList{"Custo", QString::fromUtf8("Desta máquina, nos últimos 30 dias, desde 15/11/2026")}));
    // 5400 seconds are shown as 1,5 h.
    EXPECT_EQ(entre(t, QString::fromUtf8("Desta máquina, nos últimos 30 dias, desde 15/11/2026"), "Custo por dia"),
              (QStringList{"Custo", "US$ 12,50", "equivalente informado pelo modelo", QString::fromUtf8("Execuções"), "42",
                           "1 com falha", "Processamento", "1,5 h", "tempo dos agentes", "Cards trabalhados", "9"}));
    // Means are given in seconds and shown in minutes, 600 as 10. An absent cost becomes a dash,
    // whereas an absent mean reads 0 min.
    EXPECT_EQ(entre(t, "Custo por etapa", "Por agente"),
              (QStringList{"Desenvolvimento", QString::fromUtf8("US$ 8,00 · 20 exec. · média 10 min"),
                           QString::fromUtf8("Análise"), QString::fromUtf8("US$ 2,00 · 12 exec. · média 2 min"), "Tela",
                           QString::fromUtf8("— · 2 exec. · média 0 min")}));
    // The failure part is left out when there are none and takes its plural from the count, as in
    // 1 falha and 2 falhas.
    EXPECT_EQ(
        entre(t, "Por agente", "Por modelo"),
        (QStringList{"Dev", QString::fromUtf8(" · Claude Code"), QString::fromUtf8("20 exec. · 1 falha · 50 min"), "US$ 8,00",
                     "Revisor", QString::fromUtf8(" · Codex"), QString::fromUtf8("8 exec. · 2 falhas · 15 min"), "US$ 1,50",
                     "Analista", QString::fromUtf8(" · Grok Build"), QString::fromUtf8("12 exec. · 10 min"), "US$ 2,00"}));
    // Absent tokens show a dash, but an absent cost in this section is spelled out in words.
    EXPECT_EQ(entre(t, "Por modelo", "Cards que mais consumiram"),
              (QStringList{"opus", QString::fromUtf8(" · Claude Code"), QString::fromUtf8("20 exec. · 1.234.567 tokens"),
                           "US$ 8,00", QString::fromUtf8("não informado"), QString::fromUtf8(" · Codex"),
                           QString::fromUtf8("8 exec. · — tokens"), QString::fromUtf8("não informado")}));
    // A card without a title still contributes an empty text, which keeps four texts per card.
    EXPECT_EQ(entre(t, "Cards que mais consumiram", "Tempo em cada status"),
              (QStringList{"APP-12", "Tela de login", QString::fromUtf8("5 exec. · 30 min"), "US$ 4,25", "APP-13", "<b>x</b>",
                           QString::fromUtf8("2 exec. · 5 min"), "US$ 1,00", "APP-14", "", QString::fromUtf8("1 exec. · 1 min"),
                           QString::fromUtf8("não informado")}));
    // 5.25 hours is an exact tie at one decimal and rounds up to 5,3.
    EXPECT_EQ(entre(t, QString::fromUtf8("Média das passagens dos cards, pelas movimentações do Jira")),
              (QStringList{"Em desenvolvimento", QString::fromUtf8("5,3 h · 4 passagens"), "Fila",
                           QString::fromUtf8("0 h · 1 passagens")}));

    // Three stage bars come first, then two status bars. Each is a share of the largest value in
    // its own section, so Análise gets 2.0 / 8.0 = 0.25.
    auto barras = c.tela.findChildren<Barra*>();
    ASSERT_EQ(barras.size(), 5);
    EXPECT_DOUBLE_EQ(barras[0]->parte(), 1.0);
    EXPECT_DOUBLE_EQ(barras[1]->parte(), 0.25);
    EXPECT_DOUBLE_EQ(barras[2]->parte(), 0.0);  // no cost: empty bar
    EXPECT_DOUBLE_EQ(barras[3]->parte(), 1.0);
    EXPECT_DOUBLE_EQ(barras[4]->parte(), 0.0);  // 0 hours
    // One column per day of the period, whether or not the day has rows.
    EXPECT_EQ(c.tela.grafico()->colunas().size(), 30u);
}

TEST(TelaCusto, OnlySafeCardLinksOpenAndTheyOpenOnlyTheirAddress) {
    Custo c(resumoCheio(), std::nullopt);
    c.tela.show();
    // Finds the first label with exactly this text, or null when there is none.
    auto chave = [&](const QString& texto) -> Rotulo* {
        for (Rotulo* r : c.tela.findChildren<Rotulo*>())
            if (r->text() == texto) return r;
        return nullptr;
    };
    for (const char* k : {"APP-12", "APP-13", "APP-14"}) {
        Rotulo* r = chave(k);
        ASSERT_NE(r, nullptr) << k;
        // All three keys are clicked, so the single entry in abertos checked after the loop shows
        // that two of the clicks did nothing.
        QTest::mouseClick(r, Qt::LeftButton);
        const bool link = std::string(k) == "APP-12";
        EXPECT_EQ(r->cor(), link ? CorTema::acento : CorTema::texto) << k;
        EXPECT_EQ(r->textFormat(), Qt::PlainText) << k;
        EXPECT_EQ(r->cursor().shape(), link ? Qt::PointingHandCursor : Qt::ArrowCursor) << k;
    }
    ASSERT_EQ(c.abertos.size(), 1u);
    EXPECT_EQ(c.abertos[0], QUrl("https://exemplo.atlassian.net/browse/APP-12"));
    // The title that looks like markup is shown as it is.
    EXPECT_EQ(chave("<b>x</b>")->textFormat(), Qt::PlainText);

    // A later summary that makes the link unsafe turns it into plain text in place.
    ResumoDoHistorico r = resumoCheio();
    // Changes nothing but the link, so the key's label must be the same widget, now without its
    // click action.
    r.topCards[0].link = "javascript:alert(1)";
    Rotulo* antes = chave("APP-12");
    EXPECT_TRUE(c.tela.definir(r, std::nullopt));
    EXPECT_EQ(chave("APP-12"), antes);
    QTest::mouseClick(antes, Qt::LeftButton);
    // The one entry is from the earlier click; this click added none.
    EXPECT_EQ(c.abertos.size(), 1u);
    EXPECT_FALSE(c.tela.definir(r, std::nullopt));
}

TEST(TelaCusto, LooksAsItsReferenceImages) {
    struct Caso {
        const char* nome;
        std::optional<ResumoDoHistorico> resumo;
        std::optional<std::string> erro;
        QSize tamanho;
        Aparencia aparencia;
    };
    const Caso casos[] = {
        {"custo-cheio", resumoCheio(), std::nullopt, {1100, 1300}, Aparencia::clara},
        {"custo-vazio", std::nullopt, std::nullopt, {900, 420}, Aparencia::clara},
        {"custo-erro", std::nullopt, "database is locked", {900, 420}, Aparencia::clara},
        {"custo-cheio-escuro", resumoCheio(), std::nullopt, {1100, 1300}, Aparencia::escura},
    };
    for (const Caso& c : casos) {
        // Comes before the screen is built, since Custo renders it once on construction; the
        // comparison then renders it again at the case's own size.
        definirAparencia(c.aparencia);
        Custo tela(c.resumo, c.erro);
        compararComReferencia(renderizar(tela.tela, c.tamanho), c.nome);
    }
    // The last case leaves the dark appearance on.
    definirAparencia(Aparencia::clara);
}

}  // namespace
}  // namespace zentrivo::visual

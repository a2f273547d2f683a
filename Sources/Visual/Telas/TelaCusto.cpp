/*
 * Builds the widget tree of a costs page once, then rewrites only its texts, bars and rows. The
 * constructor and `definir` both store a summary and an error and hand over to `mostrar`, which
 * either shows one notice or refreshes the tiles, chart and lists from `resumo_`. Each list gets a
 * key function, a factory and an update function, so the data and the row widgets stay apart. A
 * click on a card's key goes from `ChaveDoCard` through a connection made in the row factory to
 * `abrir_`, with an address that `enderecoDoCard` has already checked.
 */
#include "Visual/Telas/TelaCusto.hpp"

#include "Nucleo/Base/Formato.hpp"
#include "Visual/Componentes/Barra.hpp"
#include "Visual/Componentes/Cabecalho.hpp"
#include "Visual/Componentes/Card.hpp"
#include "Visual/Componentes/Kpi.hpp"
#include "Visual/Componentes/Lista.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Componentes/Vazio.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Telas/Comum.hpp"
#include "Visual/Telas/ListaPorChave.hpp"
#include "Visual/Telas/PorDia.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <map>

namespace zentrivo::visual {

std::vector<TelaCusto::Dia> TelaCusto::custoPorDia(const ResumoDoHistorico& resumo) {
    std::map<std::string, double, std::less<>> somas;
    // A key seen for the first time starts at 0, so the first row of a pair needs no special case.
    for (const auto& linha : resumo.porDia) somas[linha.dia + "|" + linha.ferramenta] += linha.custo.value_or(0);
    std::vector<Dia> dias;
    for (std::string& dia : resumo.diasDoGrafico()) {
        // The label is moved out of the list here, so from this point the day must be read from
        // `d.dia`, not from `dia`.
        Dia d{.dia = std::move(dia)};
        for (std::size_t i = 0; i < series.size(); ++i) {
            std::string chave = d.dia + "|";
            chave += series[i];
            // `find` adds no entry for a missing pair; the cost then keeps the 0 that `custos{}`
            // gave it, and the day still gets its place in the chart.
            if (auto it = somas.find(chave); it != somas.end()) d.custos[i] = it->second;
        }
        dias.push_back(std::move(d));
    }
    return dias;
}

std::optional<QUrl> TelaCusto::enderecoDoCard(const std::optional<std::string>& link) {
    if (!link) return std::nullopt;
    // Strict mode makes malformed text invalid, where Qt's default tolerant mode would try to
    // correct it.
    QUrl url(qtexto(*link), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    QString esquema = url.scheme().toLower();
    if (esquema != "http" && esquema != "https") return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    return url;
}

namespace {

// Used for the header when the page is built and again each time the notice takes the place of the
// content.
const QString descricaoSemResumo = QString::fromUtf8("Custo e consumo desta máquina, pelo histórico local");
const QString semExecucoes =
    QString::fromUtf8("Ainda não há execuções no histórico desta máquina. As execuções entram a cada ciclo.");

// These three pass an absent value on as it is, so how a missing amount reads is decided in
// `Formato` alone.
QString moeda(std::optional<double> v) { return qtexto(Formato::moeda(v)); }
QString custo(std::optional<double> v) { return qtexto(Formato::custo(v)); }
QString duracao(std::optional<double> v) { return qtexto(Formato::duracao(v)); }

// The failure part of a detail: " · 1 falha", " · 2 falhas", nothing without failures.
std::string falhas(std::optional<std::int64_t> n) {
    // An absent count and a count below 1 give the same empty text, so the caller can join the
    // result without a stray separator.
    if (!n || *n < 1) return {};
    return " · " + Formato::plural(*n, "falha", "falhas");
}

// The title and, muted, " · " and the tool, as one text filling the free width of its row.
QWidget* tituloEFerramenta(Rotulo* titulo, Rotulo* ferramenta) {
    auto* w = new QWidget;
    auto* l = disposicao<QHBoxLayout>(0, w);
    l->addWidget(titulo);
    l->addWidget(preenchendo(ferramenta, false));
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // An explicit minimum replaces the one derived from the two labels, so a long title does not
    // force the whole row to be wider.
    w->setMinimumWidth(80);
    return w;
}

// Agent and model row: the title and its tool, the detail (muted), the cost.
class LinhaDoResumo : public ItemLista {
public:
    // The base class takes the row's widgets in its constructor, before any member exists. This
    // constructor therefore creates the labels and delegates to the private one, which can both
    // pass them to the base and keep the pointers.
    LinhaDoResumo()
        : LinhaDoResumo(
              new Rotulo({}, Fonte::sans(13.5, 400), CorTema::texto), new Rotulo({}, Fonte::sans(13.5, 400), CorTema::suave),
              new Rotulo({}, Fonte::sans(13.5, 400), CorTema::suave), new Rotulo({}, Fonte::sans(13.5, 500), CorTema::texto)) {}

    void definir(const std::string& titulo, const std::string& ferramenta, const std::string& detalhe,
                 std::optional<double> valor) {
        definirTexto(titulo_, qtexto(titulo));
        // The separator belongs to the tool's label, so it takes the muted colour and the title's
        // text stays exactly the title.
        definirTexto(ferramenta_, QString::fromUtf8(" · ") + qtexto(ferramenta));
        definirTexto(detalhe_, qtexto(detalhe));
        definirTexto(custo_, custo(valor));
    }

private:
    LinhaDoResumo(Rotulo* titulo, Rotulo* ferramenta, Rotulo* detalhe, Rotulo* valor)
        : ItemLista(false, {tituloEFerramenta(titulo, ferramenta), detalhe, valor}),
          titulo_(titulo),
          ferramenta_(ferramenta),
          detalhe_(detalhe),
          custo_(valor) {}
    Rotulo* titulo_;
    Rotulo* ferramenta_;
    Rotulo* detalhe_;
    Rotulo* custo_;
};

}  // namespace

// A card's key: a link in `acento` that asks to open its address when the key has a safe one,
// plain text in the default colour otherwise (no click, no focus, no pointing hand).
class ChaveDoCard : public Rotulo {
    Q_OBJECT

public:
    ChaveDoCard() : Rotulo({}, Fonte::mono(13, 500), CorTema::texto) {}

    // The text is written on each call, but colour, cursor and focus change only with the address.
    // A new label has no address and already has the plain look, so a first call without one can
    // return early.
    void definir(const QString& chave, std::optional<QUrl> endereco) {
        definirTexto(this, chave);
        if (endereco == endereco_) return;
        endereco_ = std::move(endereco);
        definirCor(endereco_ ? CorTema::acento : CorTema::texto);
        setCursor(endereco_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // Tab focus lets the keyboard reach the link, while a mouse click does not move the focus
        // to it.
        setFocusPolicy(endereco_ ? Qt::TabFocus : Qt::NoFocus);
    }
    const std::optional<QUrl>& endereco() const { return endereco_; }

    // Follows `endereco_` on each call, so a row that gains or loses its link changes role with
    // it.
    std::optional<QAccessible::Role> papelAcessivel() const override {
        if (endereco_) return QAccessible::Link;
        return std::nullopt;
    }

signals:
    void abrir(const QUrl& endereco);

protected:
    void mouseReleaseEvent(QMouseEvent* evento) override {
        // The position is tested on release, so dragging off the label before letting go does not
        // emit `abrir`. Without an address, or with another button, the event goes on to the base
        // class.
        if (endereco_ && evento->button() == Qt::LeftButton && rect().contains(evento->position().toPoint())) {
            emit abrir(*endereco_);
            return;
        }
        Rotulo::mouseReleaseEvent(evento);
    }
    void keyPressEvent(QKeyEvent* evento) override {
        // `Key_Return` is the main key and `Key_Enter` the one on the numeric keypad, so both are
        // needed.
        if (endereco_ && (evento->key() == Qt::Key_Space || evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter)) {
            emit abrir(*endereco_);
            return;
        }
        Rotulo::keyPressEvent(evento);
    }

private:
    // Empty means plain text; it is the one state that look, role, mouse and keyboard all depend
    // on.
    std::optional<QUrl> endereco_;
};

namespace {

// A row of the costliest cards: key, title (filling, one line), runs and time (muted), cost.
class LinhaDoCard : public ItemLista {
public:
    LinhaDoCard()
        : LinhaDoCard(new ChaveDoCard, preenchendo(new Rotulo({}, Fonte::sans(13.5, 400), CorTema::texto), false),
                      new Rotulo({}, Fonte::sans(13.5, 400), CorTema::suave),
                      new Rotulo({}, Fonte::sans(13.5, 500), CorTema::texto)) {}

    // Rewrites the whole row from `card`, so the same widget can go on to show new numbers for its
    // card. A missing title becomes an empty label and not a leftover of the earlier one.
    void definir(const ResumoDoHistorico::DoCard& card) {
        // The address is read again only when the link changed.
        if (!lido_ || card.link != link_) {
            endereco_ = TelaCusto::enderecoDoCard(card.link);
            link_ = card.link;
            lido_ = true;
        }
        chave_->definir(qtexto(card.chave), endereco_);
        definirTexto(titulo_, qtexto(card.titulo.value_or("")));
        definirTexto(detalhe_, QString::number(card.execucoes) + QString::fromUtf8(" exec. · ") + duracao(card.segundos));
        definirTexto(custo_, custo(card.custo));
    }
    ChaveDoCard* chave() const { return chave_; }

private:
    LinhaDoCard(ChaveDoCard* chave, Rotulo* titulo, Rotulo* detalhe, Rotulo* valor)
        : ItemLista(false, {chave, titulo, detalhe, valor}), chave_(chave), titulo_(titulo), detalhe_(detalhe), custo_(valor) {}
    ChaveDoCard* chave_;
    Rotulo* titulo_;
    Rotulo* detalhe_;
    Rotulo* custo_;
    // False until the first `definir`, so that call evaluates the link even when it equals the
    // empty `link_` the row starts with.
    bool lido_ = false;
    std::optional<std::string> link_;
    std::optional<QUrl> endereco_;
};

// The row is created without a parent; adding it to `blocos` later is what attaches it and its
// widgets to `conteudo`.
QHBoxLayout* fileira(Qt::Alignment alinhamento) {
    auto* l = disposicao<QHBoxLayout>(16);
    l->setAlignment(alinhamento);
    return l;
}

}  // namespace

// Holds what `mostrar` has to reach after construction. The raw pointers own nothing: destroying
// this struct deletes no widget.
struct TelaCusto::Partes {
    Cabecalho* cabecalho = nullptr;
    Vazio* vazio = nullptr;
    QWidget* conteudo = nullptr;
    Kpi* custo = nullptr;
    Kpi* execucoes = nullptr;
    Kpi* processamento = nullptr;
    Kpi* cards = nullptr;
    PorDia* grafico = nullptr;
    // The lists are optional because each needs a layout that exists only partway through the
    // constructor. `mostrar` dereferences them without a test, so all of them must be filled
    // before its first call.
    std::optional<ListaPorChave<LinhaDeBarra>> etapas;
    std::optional<ListaPorChave<LinhaDoResumo>> agentes;
    std::optional<ListaPorChave<LinhaDoResumo>> modelos;
    std::optional<ListaPorChave<LinhaDoCard>> topCards;
    Vazio* semStatus = nullptr;
    std::optional<ListaPorChave<LinhaDeBarra>> status;
};

// The order matters: `partes_` is allocated first, the widgets and lists fill it, and `mostrar`
// runs last because it uses every one of them.
TelaCusto::TelaCusto(std::optional<ResumoDoHistorico> resumo, std::optional<std::string> erro, Abridor abrir, QWidget* pai)
    : Pagina(pai),
      resumo_(std::move(resumo)),
      erro_(std::move(erro)),
      abrir_(std::move(abrir)),
      partes_(std::make_unique<Partes>()) {
    // Guarantees that `abrir_` can be called, so the click connection in `mostrar` does not test
    // it; calling an empty `std::function` would throw.
    if (!abrir_) abrir_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    Partes& p = *partes_;
    p.cabecalho = new Cabecalho("Custo", descricaoSemResumo, {}, {});
    adicionar(p.cabecalho);
    p.vazio = new Vazio({}, true);
    adicionar(p.vazio);

    p.conteudo = new QWidget;
    auto* blocos = disposicao<QVBoxLayout>(16, p.conteudo);

    auto* tiles = fileira(Qt::AlignVCenter);
    p.custo = new Kpi("Custo", QString(), QString("equivalente informado pelo modelo"));
    // The note starts as an empty text because `mostrar` writes the failure count into it; the
    // cards tile passes `std::nullopt` and is never given one.
    p.execucoes = new Kpi(QString::fromUtf8("Execuções"), QString(), QString());
    p.processamento = new Kpi("Processamento", QString(), QString("tempo dos agentes"));
    p.cards = new Kpi("Cards trabalhados", QString(), std::nullopt);
    for (Kpi* k : {p.custo, p.execucoes, p.processamento, p.cards}) tiles->addWidget(k);
    blocos->addLayout(tiles);

    auto* graficos = fileira(Qt::AlignTop);
    p.grafico = new PorDia;
    // The stretch factors 14 and 10 give this card about 58% of the row and the stage card about
    // 42%, as far as minimum sizes allow. The last row uses the same pair.
    graficos->addWidget(
        new Card(QString("Custo por dia"), QString("Por ferramenta, em US$"), Card::Espaco::padrao, {}, p.grafico), 14);
    auto* etapas = new QWidget;
    p.etapas.emplace(disposicao<QVBoxLayout>(0, etapas));
    graficos->addWidget(new Card(QString("Custo por etapa"), std::nullopt, Card::Espaco::padrao, {}, etapas), 10);
    blocos->addLayout(graficos);

    auto* listas = fileira(Qt::AlignTop);
    auto* agentes = new Lista({});
    // `layout()` returns the general `QLayout`, and this cast is unchecked: it relies on `Lista`
    // using a box layout. The other lists below depend on the same thing.
    p.agentes.emplace(static_cast<QBoxLayout*>(agentes->layout()));
    listas->addWidget(new Card(QString("Por agente"), std::nullopt, Card::Espaco::compacto, {}, agentes), 1);
    auto* modelos = new Lista({});
    p.modelos.emplace(static_cast<QBoxLayout*>(modelos->layout()));
    listas->addWidget(new Card(QString("Por modelo"), std::nullopt, Card::Espaco::compacto, {}, modelos), 1);
    blocos->addLayout(listas);

    auto* fim = fileira(Qt::AlignTop);
    auto* cards = new Lista({});
    p.topCards.emplace(static_cast<QBoxLayout*>(cards->layout()));
    fim->addWidget(new Card(QString("Cards que mais consumiram"), std::nullopt, Card::Espaco::compacto, {}, cards), 14);
    auto* status = new QWidget;
    auto* statusLayout = disposicao<QVBoxLayout>(0, status);
    p.semStatus = new Vazio(QString::fromUtf8("Sem movimentações no período."), false);
    statusLayout->addWidget(p.semStatus);
    // The notice already holds position 0 of this layout, which is what the 1 accounts for;
    // another widget placed above the rows would have to change it.
    p.status.emplace(statusLayout, 1);
    fim->addWidget(
        new Card(QString("Tempo em cada status"), QString::fromUtf8("Média das passagens dos cards, pelas movimentações do Jira"),
                 Card::Espaco::padrao, {}, status),
        10);
    blocos->addLayout(fim);
    adicionar(p.conteudo);
    mostrar();
}

// Defined here because the `unique_ptr` needs the complete `Partes` to delete it, and the header
// only declares that type.
TelaCusto::~TelaCusto() = default;

PorDia* TelaCusto::grafico() const { return partes_->grafico; }

// Compares before moving anything, so a refused call leaves both members as they were. A change in
// the error alone is enough to refresh the page.
bool TelaCusto::definir(std::optional<ResumoDoHistorico> resumo, std::optional<std::string> erro) {
    if (resumo == resumo_ && erro == erro_) return false;
    resumo_ = std::move(resumo);
    erro_ = std::move(erro);
    mostrar();
    return true;
}

void TelaCusto::mostrar() {
    Partes& p = *partes_;
    // An error wins even when a summary is also present. The order of the tests keeps `resumo_`
    // from being dereferenced while it is empty.
    const bool cheio = !erro_ && resumo_ && !resumo_->vazio;
    p.vazio->setVisible(!cheio);
    p.conteudo->setVisible(cheio);
    if (!cheio) {
        p.cabecalho->definirDescricao(descricaoSemResumo);
        // A missing summary and one marked `vazio` read the same; only an error gets its own text.
        definirTexto(p.vazio, erro_ ? QString::fromUtf8("O histórico não pôde ser lido: ") + qtexto(*erro_) : semExecucoes);
        // The hidden tiles and lists keep their earlier values, which is harmless because the path
        // below rewrites them before they are used again.
        return;
    }
    const ResumoDoHistorico& r = *resumo_;
    p.cabecalho->definirDescricao(QString::fromUtf8("Desta máquina, nos últimos ") + QString::number(r.dias) + " dias, desde " +
                                  qtexto(Formato::dia(r.desde, true)));

    p.custo->definirValor(moeda(r.total.custo));
    p.execucoes->definirValor(QString::number(r.total.execucoes));
    // An absent count reads like 0; a count of 3 gives "3 com falha".
    p.execucoes->definirNota(r.total.falhas && *r.total.falhas >= 1 ? QString::number(*r.total.falhas) + " com falha"
                                                                    : QString("nenhuma falha"));
    p.processamento->definirValor(duracao(r.total.segundos));
    p.cards->definirValor(QString::number(r.total.cards));

    p.grafico->definir(custoPorDia(r));

    // Bars against the largest amount present; none above 0 leaves every bar empty.
    auto parte = [](std::optional<double> v, double maximo) { return maximo > 0 ? v.value_or(0) / maximo : 0.0; };
    // Costs of 2 and 8 give a maximum of 8 and bars of 0.25 and 1. A stage without a cost does not
    // affect the maximum and gets an empty bar.
    double maiorCusto = 0;
    for (const auto& e : r.porEtapa)
        if (e.custo) maiorCusto = std::max(maiorCusto, *e.custo);
    auto textoDaEtapa = [](const ResumoDoHistorico::PorEtapa& e) {
        return moeda(e.custo) + QString::fromUtf8(" · ") + QString::number(e.execucoes) + QString::fromUtf8(" exec. · média ") +
               duracao(e.mediaSegundos);
    };
    // The factory sets only the label, with no amount and a bar at 0; the update function supplies
    // both. It captures locals of `mostrar` by reference, so it must not be kept beyond this call.
    p.etapas->definir(
        r.porEtapa, [](const auto& e) { return e.etapa; },
        [](const auto& e) { return new LinhaDeBarra(qtexto(e.etapa), QString(), 0); },
        [&](LinhaDeBarra* l, const auto& e) { l->definir(textoDaEtapa(e), parte(e.custo, maiorCusto)); });

    // With 12 runs and 2 failures the detail reads "12 exec. · 2 falhas · " and then the time;
    // without failures the middle part vanishes together with its separator.
    auto mostrarAgente = [](LinhaDoResumo* l, const ResumoDoHistorico::PorAgente& a) {
        l->definir(a.agente, a.ferramenta,
                   std::to_string(a.execucoes) + " exec." + falhas(a.falhas) + " · " + Formato::duracao(a.segundos), a.custo);
    };
    // The tool is part of the key, so one agent name used with two tools makes two rows instead of
    // a clash.
    p.agentes->definir(
        r.porAgente, [](const auto& a) { return a.agente + "|" + a.ferramenta; }, [](const auto&) { return new LinhaDoResumo; },
        mostrarAgente);

    auto mostrarModelo = [](LinhaDoResumo* l, const ResumoDoHistorico::PorModelo& m) {
        l->definir(m.modelo, m.ferramenta,
                   std::to_string(m.execucoes) + " exec." + falhas(m.falhas) + " · " + Formato::milhares(m.tokens) + " tokens",
                   m.custo);
    };
    // Needs both parts in the key for the same reason as the agents: a model name may come up
    // under more than one tool.
    p.modelos->definir(
        r.porModelo, [](const auto& m) { return m.ferramenta + "|" + m.modelo; }, [](const auto&) { return new LinhaDoResumo; },
        mostrarModelo);

    p.topCards->definir(
        r.topCards, [](const auto& c) { return c.chave; },
        [&](const auto&) {
            auto* l = new LinhaDoCard;
            // Connected in the factory, once for each new row. In the update function each refresh
            // would add another connection, and one click would open the address several times.
            // The signal carries the row's current address, so a changed link needs no new
            // connection.
            connect(l->chave(), &ChaveDoCard::abrir, this, [this](const QUrl& url) { abrir_(url); });
            return l;
        },
        [](LinhaDoCard* l, const auto& c) { l->definir(c); });

    p.semStatus->setVisible(r.tempoPorStatus.empty());
    // Same scale as the stage bars: averages of 6 and 24 hours fill 0.25 and 1 of the width.
    double maiorMedia = 0;
    for (const auto& s : r.tempoPorStatus) maiorMedia = std::max(maiorMedia, s.mediaHoras);
    auto textoDoStatus = [](const ResumoDoHistorico::TempoNoStatus& s) {
        return qtexto(Formato::horas(s.mediaHoras)) + QString::fromUtf8(" · ") + QString::number(s.passagens) + " passagens";
    };
    p.status->definir(
        r.tempoPorStatus, [](const auto& s) { return s.status; },
        [](const auto& s) { return new LinhaDeBarra(qtexto(s.status), QString(), 0); },
        [&](LinhaDeBarra* l, const auto& s) { l->definir(textoDoStatus(s), parte(s.mediaHoras, maiorMedia)); });
}

}  // namespace zentrivo::visual

#include "TelaCusto.moc"

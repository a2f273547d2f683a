/*
 * Builds the main window once and then keeps it in step with the model through a single refresh,
 * `atualizar`. Clicks and shortcuts do not change pages themselves: they call the model, whose
 * signals come back to `atualizar`, which picks one of three top-level pages and, inside the split
 * view, one detail page. The gate, the account card and the waiting page exist from the start,
 * while the snapshot screens and the assistant's page are made when needed. The constructor must
 * therefore create the fixed widgets before its first refresh.
 */
#include "Visual/Telas/JanelaNativa.hpp"

#include "Visual/Componentes/Orbita.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Componentes/Vazio.hpp"
#include "Visual/Desenho/CorTema.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Telas/Comum.hpp"
#include "Visual/Telas/TelaCusto.hpp"
#include "Visual/Telas/TelaEntrar.hpp"
#include "Visual/Telas/TelaInicio.hpp"
#include "Visual/Telas/TelaMaquina.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace zentrivo::visual {

namespace {

using Tela = ModeloDoApp::Tela;

constexpr int alturaDaLinha = 32;

// Paints a plain background in a themed colour.
class Fundo : public QWidget {
public:
    explicit Fundo(CorTema cor) : cor_(cor) {}

protected:
    // The colour is resolved on each paint and not stored, so a repaint is enough to follow a
    // change of appearance.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), cor_.resolve()); }

private:
    CorTema cor_;
};

// The sidebar's rows: the screen's label in sans 13/500 `texto`, the chosen one on `controle`,
// keyboard focus edged in `acento`.
class DelegadoDaBarraLateral : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The painter is shared by all rows of the view, hence the save and restore around the
    // changes. A row of 200 by 32 gives a highlight of 184 by 30, and its text starts 18 from the
    // left edge: 8 for the highlight's margin and 10 inside it.
    void paint(QPainter* p, const QStyleOptionViewItem& opcao, const QModelIndex& indice) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QRectF r = QRectF(opcao.rect).adjusted(8, 1, -8, -1);
        if (opcao.state & QStyle::State_Selected) p->fillPath(retanguloArredondado(r, 8), CorTema::controle.resolve());
        // The edge needs the list itself to hold the keyboard focus; otherwise the chosen row
        // shows only its fill.
        if ((opcao.state & QStyle::State_HasFocus) && (opcao.state & QStyle::State_Selected) && opcao.widget &&
            opcao.widget->hasFocus()) {
            p->setPen(QPen(CorTema::acento.resolve(), 1));
            // Moved in by half the pen's width, so the 1-wide line stays inside the highlight
            // instead of straddling its border.
            p->drawPath(retanguloArredondado(r.adjusted(0.5, 0.5, -0.5, -0.5), 8));
        }
        p->setFont(Fonte::sans(13, 500));
        p->setPen(CorTema::texto.resolve());
        p->drawText(r.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, indice.data(Qt::DisplayRole).toString());
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {JanelaNativa::larguraDaBarraLateral, alturaDaLinha};
    }
};

// The list of the sidebar: no frame, no scroll bars, on `folha`.
class ListaLateral : public QListWidget {
protected:
    void paintEvent(QPaintEvent* evento) override {
        // The background goes down first because the base class then draws the rows over it
        // through the delegate.
        QPainter(viewport()).fillRect(viewport()->rect(), CorTema::folha.resolve());
        QListWidget::paintEvent(evento);
    }
};

// The 1-point line between the sidebar and the detail.
class Separador : public QWidget {
public:
    Separador() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), CorTema::divisor.resolve()); }
};

// An absent text stays absent instead of becoming an empty string, so the account screen can tell
// the two apart.
std::optional<QString> talvez(const TextoOpcional& texto) {
    if (!texto) return std::nullopt;
    return qtexto(*texto);
}

}  // namespace

JanelaNativa::JanelaNativa(ModeloDoApp& modelo, FabricaDaTelaDoAssistente telaDoAssistente, std::function<void()> fecharApp,
                           const Fuso& fuso, QWidget* pai)
    : QWidget(pai), modelo_(modelo), fabrica_(std::move(telaDoAssistente)), fecharApp_(std::move(fecharApp)), fuso_(fuso) {
    setObjectName("janela");
    setWindowTitle("Velquora Zentrivo");
    setMinimumSize(tamanhoMinimo);
    QSize tamanho = tamanhoPadrao;
    if (QScreen* tela = QGuiApplication::primaryScreen()) {
        QRect area = tela->availableGeometry();
        // The screen limits the default size, then the minimum has the last word: 1366 by 728
        // available gives 1280 by 728, while 800 by 600 gives 960 by 640.
        tamanho = tamanho.boundedTo(area.size()).expandedTo(tamanhoMinimo);
    }
    resize(tamanho);

    conteudo_ = new QStackedLayout(this);
    conteudo_->setContentsMargins(0, 0, 0, 0);

    // The gate: its "Entrar" starts the sign-in, "Cancelar" abandons it; it has no "Sair".
    ModeloDoApp* m = &modelo_;
    portao_ = new TelaEntrar(
        {}, [m] { m->entrar(); }, [] {}, [m] { m->cancelarEntrada(); });
    conteudo_->addWidget(portao_);

    assistenteHost_ = new Fundo(CorTema::folha);
    // The host starts with an empty layout; `atualizarAssistente` reaches it through `layout()` to
    // put pages in and take them out.
    disposicao<QVBoxLayout>(0, assistenteHost_);
    conteudo_->addWidget(assistenteHost_);

    // The split view: the sidebar (the wordmark over the four screens) and the detail.
    divisao_ = new Fundo(CorTema::folha);
    auto* linha = disposicao<QHBoxLayout>(0, divisao_);
    auto* lateral = new QWidget;
    lateral->setFixedWidth(larguraDaBarraLateral);
    auto* coluna = disposicao<QVBoxLayout>(0, lateral);
    auto* assinatura = new QWidget;
    auto* assinaturaLinha = disposicao<QHBoxLayout>(0, assinatura);
    // Replaces the zero margins that `disposicao` has just set.
    assinaturaLinha->setContentsMargins(16, 16, 16, 16);
    assinaturaLinha->addWidget(new Assinatura(std::nullopt, 20));
    assinaturaLinha->addStretch(1);
    coluna->addWidget(assinatura);
    barraLateral_ = new ListaLateral;
    barraLateral_->setObjectName("barraLateral");
    barraLateral_->setFrameShape(QFrame::NoFrame);
    barraLateral_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    barraLateral_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    barraLateral_->setSelectionMode(QAbstractItemView::SingleSelection);
    barraLateral_->setItemDelegate(new DelegadoDaBarraLateral(barraLateral_));
    barraLateral_->setAccessibleName("Telas");
    // Rows are added in the order of `todasAsTelas`, so a row number is also an index into that
    // array. The handler below and `atualizarDetalhe` both depend on this.
    for (Tela t : ModeloDoApp::todasAsTelas) barraLateral_->addItem(qtexto(rawValue(t)));
    coluna->addWidget(barraLateral_, 1);
    linha->addWidget(lateral);
    linha->addWidget(new Separador);

    detalhe_ = new QStackedWidget;
    espera_ = new Fundo(CorTema::folha);
    auto* esperaColuna = disposicao<QVBoxLayout>(0, espera_);
    esperaColuna->setContentsMargins(32, 32, 32, 32);
    textoDaEspera_ = new Vazio({}, true);
    textoDaEspera_->setWordWrap(true);
    esperaColuna->addStretch(1);
    esperaColuna->addWidget(textoDaEspera_);
    esperaColuna->addStretch(1);
    // The snapshot screens join this stack later, so code compares pages by pointer and not by
    // position.
    detalhe_->addWidget(espera_);
    // "Conta": the account card; its "Entrar" signs in, "Sair" signs out, nothing to cancel.
    conta_ = new TelaEntrar(
        {}, [m] { m->entrar(); }, [m] { m->sair(); });
    detalhe_->addWidget(conta_);
    linha->addWidget(detalhe_, 1);
    conteudo_->addWidget(divisao_);

    // Connected after the rows are filled, so filling the list cannot change the model's screen.
    // The handler only tells the model; the detail page follows when `telaMudou` leads to
    // `atualizar`. The range check drops the -1 that Qt sends when no row is current.
    connect(barraLateral_, &QListWidget::currentRowChanged, this, [this](int escolhida) {
        if (escolhida >= 0 && escolhida < static_cast<int>(ModeloDoApp::todasAsTelas.size()))
            modelo_.definirTela(ModeloDoApp::todasAsTelas[static_cast<std::size_t>(escolhida)]);
    });

    auto* sair = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(sair, &QShortcut::activated, this, [this] {
        // Calling an empty `std::function` throws, so a window built without the action ignores
        // the shortcut.
        if (fecharApp_) fecharApp_();
    });
    auto* fechar = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    // Goes through `closeEvent`, so the shortcut hides the window just as its close button does.
    connect(fechar, &QShortcut::activated, this, &QWidget::close);

    // The braced list has one element type, so a signal added here needs the same signature as the
    // others. Whatever state `atualizar` reads should have its signal in this list, or the window
    // shows the old value until another signal arrives.
    for (auto sinal : {&ModeloDoApp::telaMudou, &ModeloDoApp::retratoMudou, &ModeloDoApp::verificacaoMudou,
                       &ModeloDoApp::motivoMudou, &ModeloDoApp::assistenteMudou, &ModeloDoApp::conectadaMudou,
                       &ModeloDoApp::pessoaMudou, &ModeloDoApp::ocupadoMudou, &ModeloDoApp::entrandoMudou,
                       &ModeloDoApp::avisoDaEntradaMudou, &ModeloDoApp::iniciandoMudou, &ModeloDoApp::precisaEntrarMudou})
        connect(&modelo_, sinal, this, &JanelaNativa::atualizar);
    // Signals report only later changes, so the state the model already has is shown by this first
    // call.
    atualizar();
}

JanelaNativa::~JanelaNativa() = default;

// Answers from the page on show, not from the model, so it tells what the last `atualizar` chose.
JanelaNativa::Conteudo JanelaNativa::conteudo() const {
    QWidget* atual = conteudo_->currentWidget();
    if (atual == portao_) return Conteudo::entrada;
    if (atual == assistenteHost_) return Conteudo::assistente;
    return Conteudo::divisao;
}

// Refreshes every part, including hidden ones, before choosing the page, so a page is up to date
// when it appears. Sign-in outranks an open assistant: when both hold, the gate is shown and the
// assistant's page waits in its host, to return as it was once sign-in is no longer needed.
void JanelaNativa::atualizar() {
    portao_->definir(
        {.nome = std::nullopt, .conectada = false, .aviso = talvez(modelo_.avisoDaEntrada()), .esperando = modelo_.entrando()});
    atualizarAssistente();
    atualizarDetalhe();
    QWidget* escolhido = divisao_;
    if (modelo_.precisaEntrar()) escolhido = portao_;
    else if (modelo_.assistente()) escolhido = assistenteHost_;
    if (conteudo_->currentWidget() != escolhido) conteudo_->setCurrentWidget(escolhido);
}

void JanelaNativa::atualizarAssistente() {
    AssistenteAberto* assistente = modelo_.assistente();
    // This runs on every model signal, so the assistant's address decides whether its page is
    // still the right one. An unchanged address keeps the page and whatever state its widgets
    // hold.
    if (assistente == assistenteMostrado_) return;
    // Recorded before the factory runs, so a nested refresh for the same assistant stops at the
    // comparison above.
    assistenteMostrado_ = assistente;
    // Deleted after this event: the old screen's own button may be what closed it.
    if (telaDoAssistente_) {
        // `deleteLater` leaves the widget alive until control returns to the event loop, so it is
        // hidden and taken out now; otherwise it would share the layout with its successor.
        telaDoAssistente_->hide();
        assistenteHost_->layout()->removeWidget(telaDoAssistente_);
        telaDoAssistente_->deleteLater();
        telaDoAssistente_ = nullptr;
    }
    if (!assistente || !fabrica_) return;
    ModeloDoApp* m = &modelo_;
    // Leaving the assistant only informs the model; the page goes when a refresh finds that
    // `assistente()` has changed. The factory may return null, which leaves the host empty.
    telaDoAssistente_ = fabrica_(*assistente, [m] { m->fecharAssistente(); });
    if (telaDoAssistente_) assistenteHost_->layout()->addWidget(telaDoAssistente_);
}

// Works in a fixed order: sidebar row, fixed pages, existing snapshot screens, then the page to
// show. The row comes from the model, so a screen chosen elsewhere also moves the selection.
void JanelaNativa::atualizarDetalhe() {
    Tela tela = modelo_.tela();
    int linha = static_cast<int>(std::find(ModeloDoApp::todasAsTelas.begin(), ModeloDoApp::todasAsTelas.end(), tela) -
                                 ModeloDoApp::todasAsTelas.begin());
    // Setting the row fires `currentRowChanged`, which calls `definirTela` with the screen read
    // above; the comparison avoids that round trip when the row already matches.
    if (barraLateral_->currentRow() != linha) barraLateral_->setCurrentRow(linha);

    // Notices and the waiting state of a sign-in belong to the gate, so this card is given
    // neither.
    conta_->definir(
        {.nome = talvez(modelo_.pessoa()), .conectada = modelo_.conectada(), .aviso = std::nullopt, .esperando = false});
    definirTexto(textoDaEspera_, QString::fromUtf8("O ciclo ainda não roda: ") +
                                     (modelo_.motivo() ? qtexto(*modelo_.motivo()) : QString::fromUtf8("preparando a máquina…")));

    // The screens of the snapshot are made on first need and updated in place afterwards.
    const RetratoOpcional& retrato = modelo_.retrato();
    // Every screen already made is updated, not just the visible one, so changing screens does not
    // reveal old figures. When the snapshot goes away they keep their last data but give way to
    // the waiting page.
    if (retrato) {
        if (inicio_) inicio_->definir(*retrato, modelo_.ocupado());
        if (maquina_) maquina_->definir(*retrato, modelo_.verificacao(), modelo_.ocupado());
        if (custo_) custo_->definir(retrato->resumo, retrato->erro);
    }
    // The waiting page is the fallback: with `Tela::maquina` chosen and no snapshot it stays,
    // whereas the account screen needs no snapshot.
    QWidget* mostrar = espera_;
    if (tela == Tela::conta) {
        mostrar = conta_;
    } else if (retrato) {
        switch (tela) {
        case Tela::inicio:
            // A screen made here takes its first values from its constructor, since it was still
            // null during the updates above. It then stays in the stack for later visits.
            if (!inicio_) {
                AcoesDaMaquina a = modelo_.acoes();
                inicio_ = new TelaInicio(*retrato, modelo_.ocupado(), a.mudarAgentes, a.retomar, fuso_);
                detalhe_->addWidget(inicio_);
            }
            mostrar = inicio_;
            break;
        case Tela::maquina:
            if (!maquina_) {
                maquina_ = new TelaMaquina(*retrato, modelo_.verificacao(), modelo_.ocupado(), modelo_.acoes(), fuso_);
                detalhe_->addWidget(maquina_);
            }
            mostrar = maquina_;
            break;
        case Tela::custo:
            if (!custo_) {
                custo_ = new TelaCusto(retrato->resumo, retrato->erro);
                detalhe_->addWidget(custo_);
            }
            mostrar = custo_;
            break;
        // The account was handled before the switch; the case is listed so that the switch names
        // all four screens.
        case Tela::conta: break;
        }
    }
    if (detalhe_->currentWidget() != mostrar) detalhe_->setCurrentWidget(mostrar);
}

void JanelaNativa::closeEvent(QCloseEvent* evento) {
    // The application lives on in the status bar: closing only hides the window.
    evento->ignore();
    hide();
}

void JanelaNativa::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), CorTema::folha.resolve()); }

void trazerJanela() {
    // Hidden windows are in this list too, which is how a closed main window is found again. The
    // menu's own window is named "painel", so the prefix passes it over.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName().isEmpty() || !w->objectName().startsWith("janela")) continue;
        w->show();
        // `show` alone leaves a minimized window minimized.
        if (w->isMinimized()) w->showNormal();
        w->raise();
        w->activateWindow();
        return;
    }
}

}  // namespace zentrivo::visual

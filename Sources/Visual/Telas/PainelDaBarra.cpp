/*
 * Draws the status-bar panel and its rows, and turns clicks and keys on a row into that row's
 * action. The panel's constructor builds the fixed widgets once and then hands over to definir(),
 * which also serves every later update: it rewrites the headline and matches rows to data by
 * position. Mouse and keyboard both end in acionar(), whose action may cause another update of the
 * same panel, so rows must outlive the event they are handling.
 */
#include "Visual/Telas/PainelDaBarra.hpp"

#include "Visual/Componentes/Orbita.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/CorTema.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Desenho/Tokens.hpp"
#include "Visual/Telas/Comum.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace zentrivo::visual {

namespace {

// Used for the layout margins and again for the detail's wrapping width, 280 - 2 * 12 = 256; the
// two must agree or the cut text would not fit its label.
constexpr int margem = 12;

// The first `linhas` lines of `texto` wrapped at `largura`; when more would follow, the last
// line kept ends with an ellipsis.
QString cortado(const QString& texto, const QFont& fonte, int largura, int linhas) {
    QTextLayout disposicao(texto, fonte);
    QTextOption opcao;
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    disposicao.setTextOption(opcao);
    disposicao.beginLayout();
    QString r;
    for (int i = 0; i < linhas; ++i) {
        QTextLine linha = disposicao.createLine();
        if (!linha.isValid()) break;
        linha.setLineWidth(largura);
        QString parte = texto.mid(linha.textStart(), linha.textLength());
        // On the last allowed line with text left over, the piece restarts from this line's
        // beginning and takes all the rest, so the elision has something to cut. simplified()
        // turns inner line breaks into spaces, keeping the result on one line.
        if (i == linhas - 1 && linha.textStart() + linha.textLength() < texto.size()) {
            parte = QFontMetricsF(fonte).elidedText(texto.mid(linha.textStart()).simplified(), Qt::ElideRight, largura);
        }
        // An empty piece leaves the result ending in a line break, so a second one is not added
        // after it.
        if (i > 0 && !r.endsWith('\n')) r += '\n';
        r += parte.trimmed();
    }
    disposicao.endLayout();
    return r;
}

// The headline's detail, at most two lines at the panel's inner width; the whole text is its
// accessible name.
class DetalheCortado : public Rotulo {
public:
    // The text arrives with its line breaks already placed by cortado(); wrapping it again could
    // produce a third line.
    DetalheCortado() : Rotulo({}, Fonte::sans(12.5, 400), CorTema::suave) { setWordWrap(false); }
    void definir(const QString& completo) {
        // Both strings start out empty, so the null check lets the first call through even when
        // the detail is empty.
        if (completo == completo_ && !text().isNull()) return;
        completo_ = completo;
        QString c = cortado(completo_, font(), PainelDaBarra::largura - 2 * margem, 2);
        if (text() != c || text().isNull()) setText(c);
    }
    QString nomeAcessivel() const override { return completo_; }

private:
    QString completo_;
};

// The tone's dot, 8 x 8.
class Ponto : public QWidget {
public:
    explicit Ponto(TomDaBarra tom) : tom_(tom) { setFixedSize(8, 8); }
    void definir(TomDaBarra tom) {
        if (tom_ == tom) return;
        tom_ = tom;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colour is looked up at each paint, so a repaint is enough to follow a change of
        // appearance. It is packed as red, green, blue: 0x102030 gives 0x10, 0x20 and 0x30.
        std::uint32_t v = corDoPonto(tom_, aparenciaAtual() == Aparencia::escura);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
        p.drawEllipse(QRectF(rect()));
    }

private:
    TomDaBarra tom_;
};

// The 1-point divider.
class Divisor : public QWidget {
public:
    Divisor() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), CorTema::divisor.resolve()); }
};

}  // namespace

LinhaDePainel::LinhaDePainel(Linha linha, QWidget* pai)
    : QWidget(pai),
      titulo_(new Rotulo({}, Fonte::sans(13.5, 400), CorTema::texto)),
      descricao_(new Rotulo({}, Fonte::sans(13.5, 400), CorTema::suave)) {
    titulo_->setWordWrap(true);
    descricao_->setWordWrap(true);
    auto* coluna = disposicao<QVBoxLayout>(4, this);
    coluna->setContentsMargins(8, 8, 8, 8);
    coluna->addWidget(titulo_);
    coluna->addWidget(descricao_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Tab reaches the row, but a click does not give it focus, so the focus outline belongs to
    // keyboard use.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    definir(std::move(linha));
}

// Serves both the first fill and the reuse of a row for other data. The pointer flags are left
// alone, so an update in the middle of a click does not cancel it.
void LinhaDePainel::definir(Linha linha) {
    linha_ = std::move(linha);
    definirTexto(titulo_, linha_.titulo);
    titulo_->definirCor(linha_.secundaria ? CorTema::suave : CorTema::texto);
    definirTexto(descricao_, linha_.descricao.value_or(QString()));
    descricao_->setVisible(linha_.descricao.has_value());
    setAccessibleName(linha_.descricao ? linha_.titulo + ", " + *linha_.descricao : linha_.titulo);
}

void LinhaDePainel::acionar() {
    // A copy: the action may close the panel and change this row.
    auto acao = linha_.acao;
    if (acao) acao();
}

void LinhaDePainel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(retanguloArredondado(QRectF(rect()), Raio::campo), (emCima_ ? CorTema::hover : CorTema::superficie).resolve());
    if (hasFocus()) {
        // The outline is inset by half a unit so that a pen 1 wide stays wholly inside the row
        // instead of being clipped at its edge.
        p.setPen(QPen(CorTema::acento.resolve(), 1));
        p.drawPath(retanguloArredondado(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Raio::campo));
    }
}

void LinhaDePainel::enterEvent(QEnterEvent* evento) {
    emCima_ = true;
    update();
    QWidget::enterEvent(evento);
}

void LinhaDePainel::leaveEvent(QEvent* evento) {
    emCima_ = false;
    // Leaving drops a pending press, so coming back and releasing does not run the action.
    pressionada_ = false;
    update();
    QWidget::leaveEvent(evento);
}

void LinhaDePainel::mousePressEvent(QMouseEvent* evento) {
    if (evento->button() != Qt::LeftButton) return QWidget::mousePressEvent(evento);
    pressionada_ = true;
    evento->accept();
}

void LinhaDePainel::mouseReleaseEvent(QMouseEvent* evento) {
    if (evento->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(evento);
    // The action runs when the press began on this row and the release is still inside it. The
    // flag is cleared and the event accepted first, because the action may close the panel or
    // rewrite the row.
    bool dentro = pressionada_ && rect().contains(evento->position().toPoint());
    pressionada_ = false;
    evento->accept();
    if (dentro) acionar();
}

void LinhaDePainel::keyPressEvent(QKeyEvent* evento) {
    if (evento->key() == Qt::Key_Space || evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter) {
        evento->accept();
        acionar();
        return;
    }
    // Other keys go to the base class, which ignores them so that they travel up to the parent;
    // that is how Esc can reach the popup around the panel.
    QWidget::keyPressEvent(evento);
}

PainelDaBarra::PainelDaBarra(SituacaoDaBarra::Situacao situacao, std::vector<Linha> linhas, QWidget* pai)
    : QWidget(pai),
      situacao_(situacao),
      cabecalho_(new QWidget),
      ponto_(new Ponto(situacao.tom)),
      titulo_(new Rotulo({}, Fonte::sans(13.5, 600), CorTema::texto)),
      detalhe_(new DetalheCortado),
      colunaDeLinhas_(new QWidget) {
    setFixedWidth(largura);
    auto* coluna = disposicao<QVBoxLayout>(8, this);
    coluna->setContentsMargins(margem, margem, margem, margem);

    // Logo, dot and title: one element for assistive technologies.
    auto* linha = disposicao<QHBoxLayout>(8, cabecalho_);
    linha->addWidget(new Orbita(Orbita::Estilo::icone, 32), 0, Qt::AlignVCenter);
    linha->addWidget(ponto_, 0, Qt::AlignVCenter);
    linha->addWidget(titulo_, 0, Qt::AlignVCenter);
    linha->addStretch(1);
    coluna->addWidget(cabecalho_);
    coluna->addWidget(detalhe_);
    coluna->addWidget(new Divisor);
    // definir() casts this layout back to QVBoxLayout, so it has to exist before the call that
    // ends the constructor.
    disposicao<QVBoxLayout>(0, colunaDeLinhas_);
    coluna->addWidget(colunaDeLinhas_);
    situacao_.texto.clear();  // forces the first write
    definir(std::move(situacao), std::move(linhas));
}

void PainelDaBarra::definir(SituacaoDaBarra::Situacao situacao, std::vector<Linha> linhas) {
    titulo_->setText(qtexto(situacao.texto));
    // The casts hold because the constructor creates exactly these types, which are local to this
    // source and so appear in the members under their base types.
    static_cast<Ponto*>(ponto_)->definir(situacao.tom);
    static_cast<DetalheCortado*>(detalhe_)->definir(situacao.detalhe ? qtexto(*situacao.detalhe) : QString());
    detalhe_->setVisible(situacao.detalhe.has_value());
    cabecalho_->setAccessibleName(qtexto(situacao.texto));
    situacao_ = std::move(situacao);

    auto* coluna = static_cast<QVBoxLayout*>(colunaDeLinhas_->layout());
    // Going from three rows to two rewrites rows 0 and 1 and drops row 2 below; going from two to
    // three rewrites both and creates one.
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        if (i < linhas_.size()) {
            linhas_[i]->definir(std::move(linhas[i]));
        } else {
            linhas_.push_back(new LinhaDePainel(std::move(linhas[i])));
            coluna->addWidget(linhas_.back());
        }
    }
    // Rows past the new count go after this event: one may be running its action right now.
    while (linhas_.size() > linhas.size()) {
        // Taken out of the vector, hidden and removed from the layout at once, so the row neither
        // shows nor takes space while its deletion waits for the event loop.
        LinhaDePainel* sobra = linhas_.back();
        linhas_.pop_back();
        sobra->hide();
        coluna->removeWidget(sobra);
        sobra->deleteLater();
    }
    // Applies the new geometry now, so sizes and the dot's position read right after an update are
    // current.
    if (layout()) layout()->activate();
}

QPoint PainelDaBarra::centroDoPonto() const { return ponto_->mapTo(this, ponto_->rect().center()); }

void PainelDaBarra::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(retanguloArredondado(QRectF(rect()), Raio::card), CorTema::borda.resolve());
    // The border is what remains of the first fill around this smaller one. The radius shrinks by
    // the same 1 as the inset, which keeps the ring even at the corners.
    p.fillPath(retanguloArredondado(QRectF(rect()).adjusted(1, 1, -1, -1), Raio::card - 1), CorTema::superficie.resolve());
}

}  // namespace zentrivo::visual

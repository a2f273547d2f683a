#include "Visual/Componentes/Rotulo.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QPalette>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <optional>

namespace zentrivo::visual {

QPainterPath retanguloArredondado(const QRectF& retangulo, double raio) {
    double r = std::min({raio, retangulo.width() / 2, retangulo.height() / 2});
    QPainterPath caminho;
    caminho.addRoundedRect(retangulo, r, r);
    return caminho;
}

Rotulo::Rotulo(const QString& texto, const QFont& fonte, CorTema cor, QWidget* pai) : QLabel(pai), cor_(cor) {
    instalarAcessibilidade();
    QLabel::setTextFormat(Qt::PlainText);
    setFont(fonte);
    setText(texto);
}

Rotulo::~Rotulo() = default;

void Rotulo::definirCor(CorTema cor) {
    if (cor == cor_) return;
    cor_ = cor;
    update();
}

void Rotulo::definirTitulo(bool titulo) {
    if (titulo == titulo_) return;
    titulo_ = titulo;
    // Setting the text already made Qt build and cache the plain label's interface: drop it so
    // the next query builds the heading's.
    if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
}

std::optional<QAccessible::Role> Rotulo::papelAcessivel() const {
    if (titulo_) return QAccessible::Heading;
    return std::nullopt;
}

void Rotulo::paintEvent(QPaintEvent* evento) {
    QPalette p = palette();
    QColor c = cor_.resolve();
    if (p.color(QPalette::WindowText) != c) {
        p.setColor(QPalette::WindowText, c);
        p.setColor(QPalette::Text, c);
        setPalette(p);
    }
    QLabel::paintEvent(evento);
}

// What the sizes were measured for, and the measures: the text on one line (no width limit)
// and the text laid out at a few narrower widths.
struct Rotulo::Medidas {
    QString texto;
    bool quebra = false;
    QSize minimo, maximo;
    QMargins margens;
    int margem = 0;
    bool validas = false;
    std::optional<QRect> umaLinha;
    struct Estreita {
        int largura;
        QRect retangulo;
    };
    std::array<Estreita, 4> estreitas{};
    std::size_t quantasEstreitas = 0;
    QSize dica, dicaMinima;
    bool dicas = false;
};

Rotulo::Medidas* Rotulo::medidas() const {
    // QLabel lays out selectable text as a document, or with an indent or a frame, otherwise.
    if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) return nullptr;
    if (frameWidth() != 0 || indent() > 0 || buddy()) return nullptr;
    // Right-aligned (or right-to-left) text is measured at a far offset, which may round its
    // width differently: left to QLabel.
    if ((alignment() & Qt::AlignRight) || text().isRightToLeft()) return nullptr;
    // An empty label may or may not count as text for QLabel, depending on its past.
    if (text().isEmpty()) return nullptr;
    if (!medidas_) medidas_ = std::make_unique<Medidas>();
    Medidas& m = *medidas_;
    if (!m.validas || m.texto != text() || m.quebra != wordWrap() || m.minimo != minimumSize() || m.maximo != maximumSize() ||
        m.margens != contentsMargins() || m.margem != margin()) {
        m = Medidas{};
        m.texto = text();
        m.quebra = wordWrap();
        m.minimo = minimumSize();
        m.maximo = maximumSize();
        m.margens = contentsMargins();
        m.margem = margin();
        m.validas = true;
    }
    return &m;
}

// QLabel's size for a width, step by step: the same widths tried, the same text layout asked of
// the font metrics, the same margins and minimum added. The text is laid out at a width only
// when its one-line form is wider: at any width as wide, wrapping gives that same line.
QSize Rotulo::tamanhoParaLargura(Medidas& m, int largura) const {
    if (m.minimo.width() > 0) largura = std::max(largura, m.minimo.width());
    const QFontMetrics fm = fontMetrics();
    const int bandeiras =
        static_cast<int>(alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter)) | (m.quebra ? Qt::TextWordWrap : 0);
    auto medir = [&](int w) {
        if (!m.umaLinha) m.umaLinha = fm.boundingRect(0, 0, QWIDGETSIZE_MAX, 2000, bandeiras, m.texto);
        // A line breaks when its advance plus the last glyph's overhang passes the width.
        if (!m.quebra || w > m.umaLinha->width() - std::min(0, fm.minRightBearing())) return *m.umaLinha;
        const std::size_t n = std::min(m.quantasEstreitas, m.estreitas.size());
        for (std::size_t i = 0; i < n; ++i)
            if (m.estreitas[i].largura == w) return m.estreitas[i].retangulo;
        QRect r = fm.boundingRect(0, 0, w, 2000, bandeiras, m.texto);
        m.estreitas[m.quantasEstreitas++ % m.estreitas.size()] = {w, r};
        return r;
    };
    const int extra = 2 * m.margem;
    const QSize margens(m.margens.left() + m.margens.right(), m.margens.top() + m.margens.bottom());
    const bool tentar = largura < 0 && m.quebra;
    if (tentar) largura = std::min(fm.averageCharWidth() * 80, m.maximo.width());
    else if (largura < 0) largura = 2000;
    largura -= extra + margens.width();
    QRect r = medir(largura);
    if (tentar && r.height() < 4 * fm.lineSpacing() && r.width() > largura / 2) r = medir(largura / 2);
    if (tentar && r.height() < 2 * fm.lineSpacing() && r.width() > largura / 4) r = medir(largura / 4);
    return (QSize(r.width() + extra, r.height() + extra) + margens).expandedTo(m.minimo);
}

QSize Rotulo::minimumSizeHint() const {
    ensurePolished();
    Medidas* m = medidas();
    if (!m) return QLabel::minimumSizeHint();
    if (!m->dicas) {
        m->dica = tamanhoParaLargura(*m, -1);
        m->dicaMinima = QSize(tamanhoParaLargura(*m, 0).width(),
                              std::min(tamanhoParaLargura(*m, QWIDGETSIZE_MAX).height(), m->dica.height()));
        m->dicas = true;
    }
    return m->dicaMinima;
}

QSize Rotulo::sizeHint() const {
    ensurePolished();
    Medidas* m = medidas();
    if (!m) return QLabel::sizeHint();
    minimumSizeHint();
    return m->dica;
}

int Rotulo::heightForWidth(int largura) const {
    Medidas* m = medidas();
    if (!m) return QLabel::heightForWidth(largura);
    return tamanhoParaLargura(*m, largura).height();
}

void Rotulo::changeEvent(QEvent* evento) {
    switch (evento->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
        if (medidas_) medidas_->validas = false;
        break;
    default: break;
    }
    QLabel::changeEvent(evento);
}

QString dicaLiteral(const QString& texto) {
    // Escaped and wrapped as markup: a plain text with "&lt;" would be taken as plain and shown
    // with its entities, and one with a tag would be taken as markup.
    return texto.isEmpty() ? QString() : Qt::convertFromPlainText(texto, Qt::WhiteSpaceNormal);
}

void definirDica(QWidget& widget, const QString& texto) { widget.setToolTip(dicaLiteral(texto)); }

}  // namespace zentrivo::visual

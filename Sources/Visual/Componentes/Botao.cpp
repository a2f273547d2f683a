/*
 * Paints a push button from a style value and the button's current state. The style picks the fill
 * and text colours for a given hover flag; the button keeps that flag from enter, leave and
 * enabled-change events and hands it over at paint time. The font set in the constructor is used
 * both to measure the label and to draw it, so the size hint matches what is painted.
 */
#include "Visual/Componentes/Botao.hpp"

#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Tokens.hpp"

#include <QEnterEvent>
#include <QPainter>

#include <cmath>

namespace zentrivo::visual {

namespace {
using V = EstiloBotao::Variante;
}

CorTema EstiloBotao::fundo(bool sobre) const {
    switch (variante) {
        case V::primario: return sobre ? CorTema::marca.misturada(CorTema::superficie, 0.86) : CorTema::marca;
        case V::secundario: return sobre ? CorTema::folha : CorTema::superficie;
        // The same colour for both states, because paintEvent fills this variant only under the
        // pointer.
        case V::fantasma: return CorTema::hover;
        case V::suave: return sobre ? CorTema::controle.misturada(CorTema::texto, 0.94) : CorTema::controle;
        case V::perigo: return sobre ? CorTema::erro.misturada(CorTema::texto, 0.86) : CorTema::erro;
    }
    return CorTema::marca;
}

CorTema EstiloBotao::tinta(bool sobre) const {
    switch (variante) {
        case V::primario:
        case V::perigo: return CorTema::superficie;
        case V::fantasma: return sobre ? CorTema::texto : CorTema::suave;
        case V::secundario:
        case V::suave: return CorTema::texto;
    }
    return CorTema::texto;
}

Botao::Botao(const QString& rotulo, EstiloBotao estilo, QWidget* pai) : QAbstractButton(pai), estilo_(estilo) {
    setText(rotulo);
    setFont(Fonte::sans(estilo.grande ? 14 : 13.5, 500));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Botao::sizeHint() const {
    int margem = estilo_.grande ? 20 : 16;
    int altura = static_cast<int>(estilo_.grande ? Tokens::alvoBotaoGrande : Tokens::alvoBotao);
    // Rounded up so that a fractional text width is not cut: a normal button with a label 60.2
    // wide gets 61 + 2 * 16 = 93.
    int largura = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 2 * margem;
    return {largura, altura};
}

void Botao::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so it fades the fill, border and text alike. Disabled is tested
    // first and wins over pressed.
    p.setOpacity(!isEnabled() ? 0.5 : isDown() ? 0.85 : 1.0);

    bool s = sobre();
    QRectF r = QRectF(rect());
    QPainterPath forma = retanguloArredondado(r, Raio::campo);
    if (estilo_.variante != V::fantasma || s) p.fillPath(forma, estilo_.fundo(s).resolve());

    bool focado = hasFocus();
    // Focus gives any variant a border; on the secondary one it replaces the resting border's
    // colour.
    if (focado || estilo_.variante == V::secundario) {
        QPen caneta((focado ? CorTema::acento : CorTema::borda).resolve(), 1);
        p.setPen(caneta);
        p.setBrush(Qt::NoBrush);
        // A 1-wide pen is centred on its path, so the half-unit inset keeps the whole stroke
        // inside the widget. The radius shrinks by the same half to stay parallel to the fill's
        // corner.
        p.drawPath(retanguloArredondado(r.adjusted(0.5, 0.5, -0.5, -0.5), Raio::campo - 0.5));
    }

    p.setPen(estilo_.tinta(s).resolve());
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void Botao::enterEvent(QEnterEvent* evento) {
    // Entering while disabled records no hover.
    sobre_ = isEnabled();
    update();
    QAbstractButton::enterEvent(evento);
}

void Botao::leaveEvent(QEvent* evento) {
    sobre_ = false;
    update();
    QAbstractButton::leaveEvent(evento);
}

void Botao::changeEvent(QEvent* evento) {
    // Hover is decided when the pointer enters: a button disabled under the pointer drops it.
    if (evento->type() == QEvent::EnabledChange && !isEnabled()) sobre_ = false;
    QAbstractButton::changeEvent(evento);
}

}  // namespace zentrivo::visual

/*
 * Turns a row of given widgets into one button. The widgets draw the label themselves and let the
 * mouse through, so the button handles the presses and paints only its focus outline. Its size is
 * fixed to what the row's layout asks for.
 */
#include "Visual/Componentes/BotaoLivre.hpp"

#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/CorTema.hpp"
#include "Visual/Desenho/Tokens.hpp"

#include <QHBoxLayout>
#include <QPainter>

namespace zentrivo::visual {

BotaoLivre::BotaoLivre(const QString& nome, std::vector<QWidget*> conteudo, int espaco, QWidget* pai) : QAbstractButton(pai) {
    instalarAcessibilidade();
    setAccessibleName(nome);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The labels inside keep the window's text role, not a button's.
    setBackgroundRole(QPalette::Window);
    auto* linha = new QHBoxLayout(this);
    linha->setSpacing(espaco);
    linha->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : conteudo) {
        // The button takes every press over its label.
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        linha->addWidget(w, 0, Qt::AlignVCenter);
    }
}

void BotaoLivre::definirSelecionado(std::optional<bool> selecionado) {
    // Setting the same value again sends no event to assistive technologies.
    if (selecionado == selecionado_) return;
    selecionado_ = selecionado;
    QAccessible::State mudou;
    // This marks which state changed, not its new value, so it is true even when the selection is
    // being removed.
    mudou.selected = true;
    QAccessibleStateChangeEvent evento(this, mudou);
    QAccessible::updateAccessibility(&evento);
}

QSize BotaoLivre::sizeHint() const { return layout()->sizeHint(); }

void BotaoLivre::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(CorTema::acento.resolve(), 1.5));
    p.setBrush(Qt::NoBrush);
    // The inset is half the 1.5 pen, so the outline is not clipped at the widget's edge.
    p.drawPath(retanguloArredondado(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6));
}

}  // namespace zentrivo::visual

/*
 * Paints a small check or radio mark from two flags and tells assistive technologies when it
 * changes. The shape is fixed at construction; `definirMarcado` changes the other flag, repaints
 * and sends the notification.
 */
#include "Visual/Componentes/Marcador.hpp"

#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/CorTema.hpp"
#include "Visual/Desenho/Fonte.hpp"

#include <QPainter>

namespace zentrivo::visual {

Marcador::Marcador(bool marcado, bool redondo, QWidget* pai) : QWidget(pai), marcado_(marcado), redondo_(redondo) {
    instalarAcessibilidade();
    setFixedSize(18, 18);
}

void Marcador::definirMarcado(bool marcado) {
    if (marcado == marcado_) return;
    marcado_ = marcado;
    update();
    QAccessible::State mudou;
    // This names the state that changed, not its new value. The value is read back through
    // `selecaoAcessivel`, so `marcado_` has to be updated first.
    mudou.selected = true;
    QAccessibleStateChangeEvent evento(this, mudou);
    QAccessible::updateAccessibility(&evento);
}

std::optional<QAccessible::Role> Marcador::papelAcessivel() const {
    return redondo_ ? QAccessible::RadioButton : QAccessible::CheckBox;
}

void Marcador::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the 18-point side, 9, makes the rounded square a full circle.
    const double raio = redondo_ ? 9 : 4;
    const QRectF caixa(0, 0, 18, 18);
    p.fillPath(retanguloArredondado(caixa, raio), (marcado_ ? CorTema::texto : CorTema::superficie).resolve());
    // The 1-point border lies inside the edge.
    p.setPen(QPen((marcado_ ? CorTema::texto : CorTema::bordaCampo).resolve(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(retanguloArredondado(caixa.adjusted(0.5, 0.5, -0.5, -0.5), raio - 0.5));
    // Unmarked, the fill and outline are the whole drawing.
    if (!marcado_) return;
    p.setFont(Fonte::sans(10, 600));
    p.setPen(CorTema::superficie.resolve());
    p.drawText(caixa, Qt::AlignCenter, redondo_ ? QString::fromUtf8("●") : QString::fromUtf8("✓"));
}

}  // namespace zentrivo::visual

/*
 * Lays out two buttons around a number and paints the border behind them. The buttons only report
 * a wanted value through `pedido`; the text and the enabled states change in `definirValor`, which
 * the constructor also uses for the first value.
 */
#include "Visual/Componentes/Contador.hpp"

#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Desenho/Tokens.hpp"

#include <QHBoxLayout>
#include <QPainter>

namespace zentrivo::visual {

Contador::Contador(std::int64_t valor, const QString& rotulo, QWidget* pai) : QWidget(pai), valor_(valor) {
    const EstiloBotao estilo{.variante = EstiloBotao::Variante::fantasma, .grande = false};
    menos_ = new Botao(QString::fromUtf8("−"), estilo);
    menos_->setAccessibleName("Tirar um agente " + rotulo);
    mais_ = new Botao("+", estilo);
    mais_->setAccessibleName(QString::fromUtf8("Pôr um agente ") + rotulo);
    // The value is read at the press, so a value shown in place is the one stepped from.
    QObject::connect(menos_, &QAbstractButton::clicked, this, [this] { emit pedido(valor_ - 1); });
    QObject::connect(mais_, &QAbstractButton::clicked, this, [this] { emit pedido(valor_ + 1); });

    numero_ = new Rotulo(QString(), Fonte::sans(14, 600), CorTema::texto);
    numero_->setMinimumWidth(20);
    numero_->setAlignment(Qt::AlignCenter);

    auto* linha = new QHBoxLayout(this);
    linha->setSpacing(0);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->addWidget(menos_, 0, Qt::AlignVCenter);
    linha->addWidget(numero_, 0, Qt::AlignVCenter);
    linha->addWidget(mais_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Comes last because it writes to the label and both buttons, which must exist by then.
    definirValor(valor);
}

void Contador::definirValor(std::int64_t valor) {
    valor_ = valor;
    numero_->setText(QString::number(valor));
    // Nothing is clamped: a value above `maximo` is shown as it is, with plus disabled. At 1,
    // minus still works and asks for 0.
    menos_->setEnabled(valor >= 1);
    mais_->setEnabled(valor < maximo);
}

void Contador::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(CorTema::borda.resolve(), 1));
    p.setBrush(Qt::NoBrush);
    // A pen 1 wide is centred on its path, so the half-unit inset keeps the whole stroke inside
    // the widget; the radius shrinks by the same half.
    p.drawPath(retanguloArredondado(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Raio::campo - 0.5));
}

}  // namespace zentrivo::visual

/*
 * Builds a row of two buttons around a number and draws the border behind them. A click passes the
 * neighbouring value to the callback and leaves the number shown as it is.
 */
#include "Visual/Contador.hpp"

#include "Visual/Botao.hpp"
#include "Visual/Fonte.hpp"
#include "Visual/Rotulo.hpp"
#include "Visual/Tokens.hpp"

#include <QHBoxLayout>
#include <QPainter>

namespace zentrivo::visual {

Contador::Contador(std::int64_t valor, const QString& rotulo, std::function<void(std::int64_t)> aoMudar, QWidget* pai)
    : QWidget(pai) {
    const EstiloBotao estilo{.variante = EstiloBotao::Variante::fantasma, .grande = false};
    menos_ = new Botao(QString::fromUtf8("−"), estilo);
    menos_->setEnabled(valor >= 1);
    menos_->setAccessibleName("Tirar um agente " + rotulo);
    mais_ = new Botao("+", estilo);
    mais_->setAccessibleName(QString::fromUtf8("Pôr um agente ") + rotulo);
    // `valor` is captured by copy, so clicks do not add up: two quick clicks on plus at 5 both
    // report 6 until the owner builds a new counter.
    QObject::connect(menos_, &QAbstractButton::clicked, this, [aoMudar, valor] { aoMudar(valor - 1); });
    QObject::connect(mais_, &QAbstractButton::clicked, this, [aoMudar, valor] { aoMudar(valor + 1); });

    auto* numero = new Rotulo(QString::number(valor), Fonte::sans(14, 600), CorTema::texto);
    numero->setMinimumWidth(20);
    numero->setAlignment(Qt::AlignCenter);

    // The buttons and the number were made without a parent; adding them to this layout makes the
    // counter own them.
    auto* linha = new QHBoxLayout(this);
    linha->setSpacing(0);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->addWidget(menos_, 0, Qt::AlignVCenter);
    linha->addWidget(numero, 0, Qt::AlignVCenter);
    linha->addWidget(mais_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Contador::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(CorTema::borda.resolve(), 1));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so the half-pixel inset keeps the 1-wide stroke inside the
    // widget; the radius shrinks by the same half.
    p.drawPath(retanguloArredondado(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Raio::campo - 0.5));
}

}  // namespace zentrivo::visual

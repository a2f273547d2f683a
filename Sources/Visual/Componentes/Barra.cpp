/*
 * Draws a proportion bar and a labelled row that contains one. Ratios pass through one clamp
 * before they are stored, so painting and the accessible value can use `parte_` without checking
 * its range. The row forwards new values to its text and its bar and keeps the widgets it was
 * built with.
 */
#include "Visual/Componentes/Barra.hpp"

#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Desenho/Tokens.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace zentrivo::visual {

namespace {
// NaN fails both comparisons and so ends as 0; 1.7 gives 1 and -0.2 gives 0.
double limitada(double parte) { return parte > 1 ? 1 : parte > 0 ? parte : 0; }
}  // namespace

Barra::Barra(double parte, CorTema cor, QWidget* pai) : QWidget(pai), parte_(limitada(parte)), cor_(cor) {
    instalarAcessibilidade();
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Barra::definirParte(double parte) {
    // The clamped value is compared: a full bar given 1.7 stays at 1 and is not repainted.
    if (limitada(parte) == parte_) return;
    parte_ = limitada(parte);
    update();
}

// Rounded to the nearest whole number, so 0.996 already reads "100%".
QString Barra::valorAcessivel() const { return QString::number(static_cast<int>(std::round(parte_ * 100))) + "%"; }

void Barra::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF trilho(0, 0, width(), height());
    p.fillPath(retanguloArredondado(trilho, Raio::pilula), CorTema::divisor.resolve());
    if (parte_ > 0) {
        QRectF cheio(0, 0, parte_ * width(), height());
        p.fillPath(retanguloArredondado(cheio, Raio::pilula), cor_.resolve());
    }
}

LinhaDeBarra::LinhaDeBarra(const QString& rotulo, const QString& texto, double parte, QWidget* pai) : QWidget(pai) {
    auto* coluna = new QVBoxLayout(this);
    coluna->setSpacing(8);
    coluna->setContentsMargins(0, 8, 0, 8);
    auto* linha = new QHBoxLayout;
    linha->setSpacing(16);
    QFont fonte = Fonte::sans(13.5, 400);
    auto* esquerda = new Rotulo(rotulo, fonte, CorTema::texto);
    // The label takes the spare width, which pushes the text to the trailing edge.
    esquerda->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    linha->addWidget(esquerda);
    texto_ = new Rotulo(texto, fonte, CorTema::suave);
    linha->addWidget(texto_);
    coluna->addLayout(linha);
    barra_ = new Barra(parte, CorTema::acento);
    coluna->addWidget(barra_);
}

void LinhaDeBarra::definir(const QString& texto, double parte) {
    if (texto_->text() != texto) texto_->setText(texto);
    barra_->definirParte(parte);
}

}  // namespace zentrivo::visual

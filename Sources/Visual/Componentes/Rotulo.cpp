#include "Visual/Componentes/Rotulo.hpp"

#include <QPalette>
#include <QTextDocument>

#include <algorithm>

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

QString dicaLiteral(const QString& texto) {
    // Escaped and wrapped as markup: a plain text with "&lt;" would be taken as plain and shown
    // with its entities, and one with a tag would be taken as markup.
    return texto.isEmpty() ? QString() : Qt::convertFromPlainText(texto, Qt::WhiteSpaceNormal);
}

void definirDica(QWidget& widget, const QString& texto) { widget.setToolTip(dicaLiteral(texto)); }

}  // namespace zentrivo::visual

/*
 * Stacks rows vertically and turns a row into a large button when it is `acionavel`. Pointer entry
 * and exit set `sobre_`, which the paint handler reads; a completed left click or a key press ends
 * in `acionado`. Events a row does not use go on to `QWidget`.
 */
#include "Visual/Componentes/Lista.hpp"

#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Desenho/Tokens.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zentrivo::visual {

Lista::Lista(std::vector<QWidget*> conteudo, QWidget* pai) : QWidget(pai) {
    auto* coluna = new QVBoxLayout(this);
    coluna->setSpacing(4);
    coluna->setContentsMargins(0, 0, 0, 0);
    for (QWidget* item : conteudo) coluna->addWidget(item);
}

ItemLista::ItemLista(bool acionavel, std::vector<QWidget*> conteudo, QWidget* pai) : QWidget(pai), acionavel_(acionavel) {
    setFont(Fonte::sans(13.5, 400));
    auto* linha = new QHBoxLayout(this);
    linha->setSpacing(14);
    linha->setContentsMargins(12, 10, 12, 10);
    // An item that asks to expand takes the free width; otherwise the items keep to the leading edge.
    bool preenche = false;
    for (QWidget* item : conteudo) {
        linha->addWidget(item, 0, Qt::AlignVCenter);
        // True for the Expanding and MinimumExpanding policies, not for Preferred or Fixed. With
        // no such item, the stretch added below absorbs the spare width. Items must not be null,
        // since their policy is read here.
        if (item->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) preenche = true;
    }
    if (!preenche) linha->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Focus comes from the Tab key alone; clicking a row does not move it.
    if (acionavel_) setFocusPolicy(Qt::TabFocus);
}

void ItemLista::paintEvent(QPaintEvent*) {
    if (!sobre_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(retanguloArredondado(QRectF(rect()), Raio::campo), CorTema::fundo.resolve());
}

void ItemLista::enterEvent(QEnterEvent* evento) {
    sobre_ = acionavel_;
    update();
    QWidget::enterEvent(evento);
}

void ItemLista::leaveEvent(QEvent* evento) {
    sobre_ = false;
    update();
    QWidget::leaveEvent(evento);
}

void ItemLista::mousePressEvent(QMouseEvent* evento) {
    // Accepting the press keeps the release coming to this row; the base class would ignore it and
    // let it pass to the parent.
    if (acionavel_ && evento->button() == Qt::LeftButton) {
        evento->accept();
        return;
    }
    QWidget::mousePressEvent(evento);
}

void ItemLista::mouseReleaseEvent(QMouseEvent* evento) {
    // A release outside the row emits nothing, so dragging off before letting go cancels the
    // click.
    if (acionavel_ && evento->button() == Qt::LeftButton && rect().contains(evento->position().toPoint())) {
        evento->accept();
        emit acionado();
        return;
    }
    QWidget::mouseReleaseEvent(evento);
}

void ItemLista::keyPressEvent(QKeyEvent* evento) {
    if (acionavel_ && (evento->key() == Qt::Key_Space || evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter)) {
        emit acionado();
        return;
    }
    QWidget::keyPressEvent(evento);
}

}  // namespace zentrivo::visual

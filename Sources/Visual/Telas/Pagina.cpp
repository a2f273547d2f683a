/*
 * Builds a scrolling page from one column whose last item is a stretch, and inserts new blocks
 * just above that stretch. Two events lead to the decision on the sideways bar: a resize of the
 * area and a layout request from the sheet, caught through an event filter. Both compare the
 * column's minimum width with the width of the viewport.
 */
#include "Visual/Telas/Pagina.hpp"

#include "Visual/Desenho/CorTema.hpp"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>

namespace zentrivo::visual {

namespace {

// Paints `folha` under the column, resolved for the appearance at each paint.
class Folha : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), CorTema::folha.resolve()); }
};

}  // namespace

Pagina::Pagina(QWidget* pai) : QScrollArea(pai) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* folha = new Folha;
    auto* coluna = new QVBoxLayout(folha);
    coluna->setSpacing(16);
    coluna->setContentsMargins(32, 32, 32, 32);
    coluna->addStretch(1);
    setWidget(folha);
    folha->installEventFilter(this);
}

void Pagina::resizeEvent(QResizeEvent* evento) {
    QScrollArea::resizeEvent(evento);
    ajustarRolagemLateral();
}

bool Pagina::eventFilter(QObject* objeto, QEvent* evento) {
    const bool tratado = QScrollArea::eventFilter(objeto, evento);
    // A block can change its minimum width without any resize of the pane; the layout request
    // reports that change here.
    if (objeto == widget() && evento->type() == QEvent::LayoutRequest) ajustarRolagemLateral();
    return tratado;
}

void Pagina::ajustarRolagemLateral() {
    // With a widest block of minimum width 436, the two margins of 32 make 500: a viewport of 480
    // turns the bar on, one of 500 turns it off.
    const Qt::ScrollBarPolicy politica =
        widget()->minimumSizeHint().width() > viewport()->width() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (horizontalScrollBarPolicy() != politica) setHorizontalScrollBarPolicy(politica);
}

void Pagina::adicionar(QWidget* bloco) {
    auto* coluna = static_cast<QVBoxLayout*>(widget()->layout());
    coluna->insertWidget(coluna->count() - 1, bloco);
}

void Pagina::adicionar(QLayout* bloco) {
    auto* coluna = static_cast<QVBoxLayout*>(widget()->layout());
    coluna->insertLayout(coluna->count() - 1, bloco);
}

}  // namespace zentrivo::visual

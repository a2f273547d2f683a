#pragma once

#include <QScrollArea>
#include <QVBoxLayout>

namespace zentrivo::visual {

// The frame of a screen: a vertical scroll area over `folha` holding one column aligned to the
// leading edge and the top, 16 apart, padded by 32 on every side. Only while the column cannot
// shrink to the pane's width (a narrow window) does it scroll sideways too, so nothing is cut at
// the edge. The scroll position belongs to the frame, so it survives every in-place update of
// the content.
class Pagina : public QScrollArea {
    Q_OBJECT

public:
    explicit Pagina(QWidget* pai = nullptr);

    // Appends a block to the column (above the trailing space).
    void adicionar(QWidget* bloco);
    void adicionar(QLayout* bloco);

protected:
    void resizeEvent(QResizeEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    // The sideways bar, decided from the column's minimum width rather than left to the scroll
    // area, whose own decision lands later through a queued call.
    void ajustarRolagemLateral();
};

}  // namespace zentrivo::visual

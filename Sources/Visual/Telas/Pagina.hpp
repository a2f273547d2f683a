#pragma once

#include <QScrollArea>
#include <QVBoxLayout>

namespace zentrivo::visual {

// The frame of a screen: a vertical scroll area over `folha` holding one column aligned to the
// leading edge and the top, 16 apart, padded by 32 on every side. The scroll position belongs
// to the frame, so it survives every in-place update of the content.
class Pagina : public QScrollArea {
    Q_OBJECT

public:
    explicit Pagina(QWidget* pai = nullptr);

    // Appends a block to the column (above the trailing space).
    void adicionar(QWidget* bloco);
    void adicionar(QLayout* bloco);
};

}  // namespace zentrivo::visual

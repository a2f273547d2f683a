#pragma once

#include <QWidget>

#include <vector>

namespace zentrivo::visual {

// Rows stacked 4 apart.
class Lista : public QWidget {
    Q_OBJECT

public:
    explicit Lista(std::vector<QWidget*> conteudo, QWidget* pai = nullptr);
};

// A list row: its items side by side, padded, on a `fundo` highlight while the pointer is over
// it. Only an `acionavel` row highlights and answers a click (and Space or Enter when it has
// keyboard focus), with `acionado`.
class ItemLista : public QWidget {
    Q_OBJECT

public:
    ItemLista(bool acionavel, std::vector<QWidget*> conteudo, QWidget* pai = nullptr);

    bool acionavel() const { return acionavel_; }
    bool sobre() const { return sobre_; }

signals:
    void acionado();

protected:
    void paintEvent(QPaintEvent* evento) override;
    void enterEvent(QEnterEvent* evento) override;
    void leaveEvent(QEvent* evento) override;
    void mousePressEvent(QMouseEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;

private:
    bool acionavel_;
    bool sobre_ = false;
};

}  // namespace zentrivo::visual

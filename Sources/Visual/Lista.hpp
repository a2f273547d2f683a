#pragma once

#include <QWidget>

#include <functional>
#include <vector>

namespace zentrivo::visual {

// Rows stacked 4 apart.
class Lista : public QWidget {
    Q_OBJECT

public:
    explicit Lista(std::vector<QWidget*> conteudo, QWidget* pai = nullptr);
};

// A list row: its items side by side, padded, on a `fundo` highlight while the pointer is over
// it. Only a row with an action highlights and responds to clicks (and to Space or Enter when
// it has keyboard focus).
class ItemLista : public QWidget {
    Q_OBJECT

public:
    ItemLista(std::function<void()> acao, std::vector<QWidget*> conteudo, QWidget* pai = nullptr);

    bool sobre() const { return sobre_; }

protected:
    void paintEvent(QPaintEvent* evento) override;
    void enterEvent(QEnterEvent* evento) override;
    void leaveEvent(QEvent* evento) override;
    void mousePressEvent(QMouseEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;

private:
    std::function<void()> acao_;
    bool sobre_ = false;
};

}  // namespace zentrivo::visual

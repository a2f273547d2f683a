#pragma once

#include "Visual/Desenho/Acessibilidade.hpp"

#include <QWidget>

namespace zentrivo::visual {

// A list mark, 18 points square: a circle (a choice among several) or a rounded square (a
// switch). Marked, it is filled with `texto` and shows "●" or "✓"; unmarked, an outline on
// `superficie`. Reports "selected" to assistive technologies while marked.
class Marcador : public QWidget, public Acessivel {
    Q_OBJECT

public:
    Marcador(bool marcado, bool redondo, QWidget* pai = nullptr);

    bool marcado() const { return marcado_; }
    bool redondo() const { return redondo_; }
    void definirMarcado(bool marcado);

    QSize sizeHint() const override { return {18, 18}; }
    std::optional<QAccessible::Role> papelAcessivel() const override;
    std::optional<bool> selecaoAcessivel() const override { return marcado_; }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    bool marcado_;
    bool redondo_;
};

}  // namespace zentrivo::visual

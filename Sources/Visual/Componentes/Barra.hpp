#pragma once

#include "Visual/Desenho/Acessibilidade.hpp"
#include "Visual/Desenho/CorTema.hpp"

#include <QString>
#include <QWidget>

namespace zentrivo::visual {

class Rotulo;

// A 6-point proportion bar over the full width: a `divisor` capsule track with a capsule of
// `cor` over `parte` of it. Assistive technologies read it as a progress bar with the value
// "46%" for 0.456.
class Barra : public QWidget, public Acessivel {
    Q_OBJECT

public:
    // `parte` is clamped to [0, 1] (anything not above 0, NaN included, gives 0).
    Barra(double parte, CorTema cor, QWidget* pai = nullptr);

    double parte() const { return parte_; }
    // Same clamping as the constructor; repaints only on a change.
    void definirParte(double parte);
    CorTema cor() const { return cor_; }

    std::optional<QAccessible::Role> papelAcessivel() const override { return QAccessible::ProgressBar; }
    QString valorAcessivel() const override;

    QSize sizeHint() const override { return {120, 6}; }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    double parte_;
    CorTema cor_;
};

// A label at the leading edge and a text in `suave` on one line, an `acento` bar below.
class LinhaDeBarra : public QWidget {
    Q_OBJECT

public:
    // Any ratio is accepted: the bar clamps it.
    LinhaDeBarra(const QString& rotulo, const QString& texto, double parte, QWidget* pai = nullptr);

    // A new text and ratio in place (the label stays).
    void definir(const QString& texto, double parte);

private:
    Rotulo* texto_;
    Barra* barra_;
};

}  // namespace zentrivo::visual

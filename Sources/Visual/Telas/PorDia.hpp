#pragma once

#include "Visual/Desenho/Acessibilidade.hpp"
#include "Visual/Telas/TelaCusto.hpp"

#include <QWidget>

#include <array>
#include <vector>

namespace zentrivo::visual {

// One day's column of the cost chart: the series' amounts stacked from the bottom (series 0
// lowest), each `amount * 180 / maximo` high, clipped to a rounded rectangle. Named, and shown
// as a tooltip, "DD/MM: US$ total".
class ColunaDoDia : public QWidget, public Acessivel {
    Q_OBJECT

public:
    explicit ColunaDoDia(QWidget* pai = nullptr);

    // Amounts that are negative or not finite count as 0: they draw nothing and add nothing.
    void definir(const TelaCusto::Dia& dia, double maximo);

    // The heights of the three rectangles in pixels, in series order.
    std::array<int, 3> alturas() const;

    std::optional<QAccessible::Role> papelAcessivel() const override { return QAccessible::Graphic; }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    std::array<double, 3> custos_{};
    double maximo_ = 0;
};

// The stacked bar chart of cost per day and tool: a row 180 high with one column per day, 3
// apart, sharing the width equally (a day without cost keeps its empty slot), and the legend of
// the three series below it, which stays when there are no days.
class PorDia : public QWidget {
    Q_OBJECT

public:
    static constexpr int altura = 180;

    explicit PorDia(QWidget* pai = nullptr);

    // Shows these days in place (columns are kept, added or dropped at the end); false when they
    // equal what is shown.
    bool definir(std::vector<TelaCusto::Dia> dias);

    const std::vector<TelaCusto::Dia>& dias() const { return dias_; }
    std::vector<ColunaDoDia*> colunas() const { return colunas_; }
    // The row of columns (180 high), for reading what is drawn.
    QWidget* barras() const { return barras_; }

    // What a series' amount counts for in the chart: 0 when negative or not finite.
    static double valorDesenhavel(double custo);

private:
    std::vector<TelaCusto::Dia> dias_;
    std::vector<ColunaDoDia*> colunas_;
    QWidget* barras_;
};

}  // namespace zentrivo::visual

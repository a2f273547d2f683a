#pragma once

#include "Visual/Componentes/Card.hpp"

#include <QString>

#include <optional>

namespace zentrivo::visual {

class Rotulo;

// A metric tile: a compact card with the label, the value (26 points, semibold, `texto`) and an
// optional note.
class Kpi : public Card {
    Q_OBJECT

public:
    // A text value; "—" when there is none.
    Kpi(const QString& rotulo, std::optional<QString> valor, std::optional<QString> nota, QWidget* pai = nullptr);
    // Any view as the value; the tile sets its font and, for a text, its colour. Takes ownership.
    Kpi(const QString& rotulo, std::optional<QString> nota, QWidget* valor, QWidget* pai = nullptr);

    // Update in place. A text value ("—" for nothing); a view given as the value is its owner's
    // to change, so this leaves it alone.
    void definirValor(std::optional<QString> valor);
    // Nothing hides the note.
    void definirNota(std::optional<QString> nota);

private:
    Rotulo* valor_ = nullptr;
    Rotulo* nota_ = nullptr;
};

// A label over a selectable value, filling the width at the leading edge.
class CampoDeLeitura : public QWidget {
    Q_OBJECT

public:
    CampoDeLeitura(const QString& rotulo, const QString& valor, QWidget* pai = nullptr);

    void definirValor(const QString& valor);

private:
    Rotulo* valor_;
};

}  // namespace zentrivo::visual

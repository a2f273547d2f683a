#pragma once

#include "Visual/Componentes/Rotulo.hpp"

namespace zentrivo::visual {

// An empty-state text in `terciario`: 13 points at its natural size, or as a block 14 points,
// centred, the full width and at least 262 high.
class Vazio : public Rotulo {
    Q_OBJECT

public:
    Vazio(const QString& texto, bool bloco, QWidget* pai = nullptr);
};

}  // namespace zentrivo::visual

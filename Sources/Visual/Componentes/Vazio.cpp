/*
 * Turns the `bloco` flag into font size, alignment, wrapping and size policy on a plain `Rotulo`,
 * which does all the drawing and measuring.
 */
#include "Visual/Componentes/Vazio.hpp"

#include "Visual/Desenho/Fonte.hpp"

namespace zentrivo::visual {

Vazio::Vazio(const QString& texto, bool bloco, QWidget* pai)
    : Rotulo(texto, Fonte::sans(bloco ? 14 : 13, 400), CorTema::terciario, pai) {
    if (bloco) {
        setAlignment(Qt::AlignCenter);
        setWordWrap(true);
        setMinimumHeight(262);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
}

}  // namespace zentrivo::visual

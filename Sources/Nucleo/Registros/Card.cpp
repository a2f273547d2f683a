#include "Nucleo/Registros/Card.hpp"

#include "Nucleo/Base/Texto.hpp"

#include <algorithm>

namespace zentrivo {

std::optional<bool> Card::aberto() const {
    if (!status) return std::nullopt;
    const auto dobrado = Texto::aparado(Texto::minusculas(Texto::semDiacriticos(*status)), Texto::Espacos::semQuebras);
    return std::find(finais.begin(), finais.end(), dobrado) == finais.end();
}

}  // namespace zentrivo

#include "Nucleo/Registros/Card.hpp"

#include "Nucleo/Base/Texto.hpp"

#include <algorithm>

namespace zentrivo {

std::optional<bool> Card::aberto() const {
    if (!status) return std::nullopt;
    const auto dobrado = Texto::aparado(Texto::minusculas(Texto::semDiacriticos(*status)), Texto::Espacos::semQuebras);
    return std::find(finais.begin(), finais.end(), dobrado) == finais.end();
}

bool ehChaveDeCard(std::string_view chave) noexcept {
    auto maiuscula = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto digito = [](char c) { return c >= '0' && c <= '9'; };
    const std::size_t hifen = chave.find('-');
    if (hifen == std::string_view::npos || hifen == 0 || hifen + 1 == chave.size() || !maiuscula(chave[0])) return false;
    for (std::size_t i = 1; i < hifen; ++i) {
        if (!maiuscula(chave[i]) && !digito(chave[i]) && chave[i] != '_') return false;
    }
    return std::all_of(chave.begin() + static_cast<std::ptrdiff_t>(hifen) + 1, chave.end(), digito);
}

}  // namespace zentrivo

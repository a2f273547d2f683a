#include "Nucleo/Ciclo/Ciclo.hpp"

#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Texto.hpp"

namespace zentrivo {

std::string Ciclo::campos(const std::map<std::string, std::string>& campos) {
    std::string r;
    for (const auto& [nome, valor] : campos) {
        if (!r.empty()) r += ' ';
        r += nome + "=" + Texto::primeiros(valor, 300);
    }
    return r;
}

void Ciclo::log(const std::string& evento, const std::map<std::string, std::string>& campos) noexcept {
    try {
        static const Logger logger = Registro::logger("ciclo");
        logger.info("{} {}", evento, Privado{Ciclo::campos(campos)});
    } catch (...) {
    }
}

}  // namespace zentrivo

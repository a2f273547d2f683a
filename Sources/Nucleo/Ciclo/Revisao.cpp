#include "Nucleo/Ciclo/Revisao.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <exception>

namespace zentrivo::Revisao {

std::string texto(const nlohmann::json* valor) noexcept {
    if (!valor) return {};
    try {
        if (valor->is_string()) return Texto::aparado(valor->get_ref<const std::string&>());
        return Texto::aparado(Json::escrever(*valor, Json::Barras::simples));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace zentrivo::Revisao

#include "Nucleo/Ciclo/Revisao.hpp"

#include "Nucleo/Base/Json.hpp"

namespace zentrivo::Revisao {

std::string texto(const nlohmann::json* valor) noexcept { return Json::comoTexto(valor); }

}  // namespace zentrivo::Revisao

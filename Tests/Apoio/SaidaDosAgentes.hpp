#pragma once

#include "Nucleo/Registros/Ferramenta.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace zentrivo::teste {

// What the tool writes on standard output for a successful turn whose final answer is
// `resposta` (a fenced JSON block after "Pronto."), in the tool's own output format, with some
// usage (Claude Code reports US$ 0,05).
std::string saidaDoAgente(Ferramenta ferramenta, const nlohmann::json& resposta);

}  // namespace zentrivo::teste

#pragma once

#include "Nucleo/Registros/CardDoJira.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace zentrivo::Revisao {

// The text form of a loose value, trimmed of white space and line breaks at both ends: a JSON
// text as itself, any other value as its compact JSON (5, 2.5, true, [1,"a"]); the empty text
// when absent (nullptr). Never fails.
std::string texto(const nlohmann::json* valor) noexcept;

// The Figma link of a screen card: the first https link whose host is figma.com or one of its
// subdomains, looked for in the comments that mention "agente UX" (newest, that is last, first),
// then in the description; trailing ")", "." and "," are dropped. Empty when there is none.
std::string linkDoFigma(const CardCompleto& card);

}  // namespace zentrivo::Revisao

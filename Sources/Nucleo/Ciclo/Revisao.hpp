#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace zentrivo::Revisao {

// The text form of a loose value, trimmed of white space and line breaks at both ends: a JSON
// text as itself, any other value as its compact JSON (5, 2.5, true, [1,"a"]); the empty text
// when absent (nullptr). Never fails.
std::string texto(const nlohmann::json* valor) noexcept;

}  // namespace zentrivo::Revisao

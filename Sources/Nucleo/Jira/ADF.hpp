#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zentrivo::ADF {

// Nodes nested deeper than this are read as if absent: documents come from outside, and the
// walk is recursive.
inline constexpr int profundidadeMaxima = 128;

// Plain text of a rich-text document (a description or a comment body as Jira sends it):
// words, list markers, line structure, link targets and mention names; no styling. Anything
// that is not a JSON object (null stands for an absent value) gives the empty text. Never fails.
std::string paraTexto(const nlohmann::json& documento);

// A version 1 document of plain paragraphs and flat bullet lists ("- " lines). Never fails.
nlohmann::json deTexto(std::string_view texto);

}  // namespace zentrivo::ADF

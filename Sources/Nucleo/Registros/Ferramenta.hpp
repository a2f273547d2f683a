#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace zentrivo {

// The three agent command-line tools. JSON form: the raw value text.
enum class Ferramenta { claude, grok, codex };

// Every tool, in the order loops over tools follow.
inline constexpr std::array<Ferramenta, 3> todasAsFerramentas{Ferramenta::claude, Ferramenta::grok, Ferramenta::codex};

std::string_view rawValue(Ferramenta ferramenta);
// Exactly "claude", "grok" or "codex", byte for byte (no case folding, no trimming).
std::optional<Ferramenta> ferramentaDe(std::string_view texto);
// Display name: "Claude Code", "Grok Build", "Codex".
std::string_view nome(Ferramenta ferramenta);

nlohmann::json paraJson(Ferramenta ferramenta);
// Throws Json::ErroDeJson for anything but one of the three raw value texts.
Ferramenta ferramentaDeJson(const nlohmann::json& json);

}  // namespace zentrivo

#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zentrivo {

// Agent roles, which are also the pipeline stages a run belongs to. Never written as JSON.
enum class Papel { analista, dev, ux, revisor, revisorUX };

inline constexpr std::array<Papel, 5> todosOsPapeis{Papel::analista, Papel::dev, Papel::ux, Papel::revisor, Papel::revisorUX};

// "analista", "dev", "ux", "revisor", "revisor-ux".
std::string_view rawValue(Papel papel);
// Exactly one of the five raw values, byte for byte ("revisorUX" is no role).
std::optional<Papel> papelDe(std::string_view texto);
// Stage label ("Análise" ...).
std::string_view etapa(Papel papel);
// Agent label ("Analista" ...).
std::string_view agente(Papel papel);

}  // namespace zentrivo

#pragma once

#include "Visual/Desenho/CorTema.hpp"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zentrivo::visual {

// Corner radii in points; `pilula` is large enough to round a whole side.
namespace Raio {
inline constexpr double campo = 12;
inline constexpr double card = 16;
inline constexpr double folha = 20;
inline constexpr double modal = 24;
inline constexpr double pilula = 999;
}  // namespace Raio

// The design tokens. Views use the named members and constants; the maps exist for lookups by
// key and are built once, thread-safely, on first use.
namespace Tokens {

inline constexpr std::string_view versao = "2.1.0";

// The 40 named colours under their keys ("acento-fundo", "modelo-1", "serie-8" ...).
const std::map<std::string, CorTema, std::less<>>& cores();
// The colour of a key, or nothing for a key not in the table.
std::optional<CorTema> cor(std::string_view chave);
// "campo", "card", "folha", "modal", "pilula" with the radii of `Raio`.
const std::map<std::string, double, std::less<>>& raios();

inline constexpr std::array<int, 8> espaco{4, 8, 12, 16, 24, 32, 48, 64};
inline constexpr double tituloTamanho = 26;
inline constexpr int tituloPeso = 600;
inline constexpr double tituloTracking = -0.025;
inline constexpr double alvoCampo = 44;
inline constexpr double alvoBotao = 38;
inline constexpr double alvoBotaoGrande = 44;
inline constexpr double alvoIcone = 32;

}  // namespace Tokens

}  // namespace zentrivo::visual

#pragma once

#include "Nucleo/Ciclo/RetratoDaMaquina.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrivo::visual {

// The tone of the status-bar panel's headline.
enum class TomDaBarra { pronto, pausado, parado };
inline constexpr std::array<TomDaBarra, 3> todosOsTonsDaBarra{TomDaBarra::pronto, TomDaBarra::pausado, TomDaBarra::parado};

// The headline's dot colour (0xRRGGBB) in the light or dark appearance: the panel's own
// constants, equal to the tokens sucessoVivo, neutro and suave.
std::uint32_t corDoPonto(TomDaBarra tom, bool escuro);

// The rule that turns the window model's state into the panel's headline.
namespace SituacaoDaBarra {

struct Situacao {
    std::string texto;
    std::optional<std::string> detalhe;
    TomDaBarra tom = TomDaBarra::parado;
    bool operator==(const Situacao&) const = default;
};

// Signed out: "Entre no Velquora". Signed in without a snapshot: "Ciclo parado" with the
// reason (its first character in upper case) or "Preparando a máquina…". With a snapshot:
// "Em operação" or "Pausada", detailed by machine and project. Pure.
Situacao de(bool conectada, const std::optional<RetratoDaMaquina>& retrato, const std::optional<std::string>& motivo);

}  // namespace SituacaoDaBarra

// The account row of the panel; the raw value is its title.
enum class LinhaDaConta { abrir, cancelar, entrar };
inline constexpr std::array<LinhaDaConta, 3> todasAsLinhasDaConta{LinhaDaConta::abrir, LinhaDaConta::cancelar,
                                                                  LinhaDaConta::entrar};
std::string_view rawValue(LinhaDaConta linha);
// The case whose title is exactly `titulo`.
std::optional<LinhaDaConta> linhaDaContaDe(std::string_view titulo);
// Signed in: abrir; else a sign-in under way: cancelar; else entrar. Pure.
LinhaDaConta linhaDaConta(bool conectada, bool entrando);

}  // namespace zentrivo::visual

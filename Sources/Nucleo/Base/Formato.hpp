#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The short Brazilian Portuguese texts the screens show for numbers, durations and dates.
// Numbers are always written in pt_BR (decimal comma, thousands grouped with a full stop),
// whatever the machine's locale; every rounding is to nearest with halves away from zero.
// Nothing here reads the clock or the machine's zone: callers pass them in. No function fails.
namespace zentrivo::Formato {

// `valor` with at least `minimo` and at most `maximo` fraction digits, thousands grouped.
// The tie is decided on the shortest decimal form of the double (2.25 gives "2,3", not the
// binary value's "2,2" that printf would write).
std::string decimal(double valor, int minimo, int maximo);

// "US$ " and the amount with exactly two decimals; "—" when absent.
std::string moeda(std::optional<double> dolares);
// Like `moeda`, but "não informado" when absent.
std::string custo(std::optional<double> dolares);

// From 3600 s: hours with 0 to 1 decimals and " h"; below: whole minutes and " min". Absent
// counts as 0 seconds.
std::string duracao(std::optional<double> segundos);

// The number with 0 to 1 decimals and " h".
std::string horas(double horas);

// Thousands grouped, no decimals; "—" when absent.
std::string milhares(std::optional<std::int64_t> numero);

// Time elapsed from `data` to `agora`: "n s", "m min" up to 89 minutes, then whole hours.
// The minutes are rounded before the hours (5370 s -> 90 min -> "2 h"). A future `data` gives "0 s".
std::string ha(Instante data, Instante agora);

// "HH:MM" (24-hour clock) of the instant in `fuso`.
std::string hora(Instante data, const Fuso& fuso);

// "DD/MM" (or "DD/MM/YYYY" with `ano`) of a text starting with "YYYY-MM-DD"; any text is
// accepted: its first 10 characters split at "-" (empty pieces dropped) and reversed.
std::string dia(std::string_view texto, bool ano);

// "1 agente" / "0 agentes": the number, a space, the singular exactly for 1, else the plural.
std::string plural(std::int64_t numero, std::string_view singular, std::string_view plural);

}  // namespace zentrivo::Formato

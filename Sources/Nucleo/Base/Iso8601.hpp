#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrivo::Iso8601 {

// The history's date style: "2025-03-14T09:26:53-03:00" in `fuso` (the offset of that instant,
// "±HH:MM", or "Z" when it is zero); seconds floored, no fraction.
std::string textoLocal(Instante instante, const Fuso& fuso = Fuso::local());

// Whole-second UTC text "2025-03-14T12:26:53Z" (seconds floored), for state files.
std::string textoUtc(Instante instante);

// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction (kept to the microsecond, further digits
// dropped) and a zone "Z", "±HH:MM" or "±HHMM". Fields out of range, a missing zone, a date
// alone or anything else give no instant. Independent of the machine's zone; never throws.
std::optional<Instante> ler(std::string_view texto);

}  // namespace zentrivo::Iso8601

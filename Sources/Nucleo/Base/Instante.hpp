#pragma once

#include <chrono>

namespace zentrivo {

// An instant on the UTC time line with microsecond precision. Covers years 1 to 9999 and far
// beyond (never system_clock::time_point, whose nanoseconds overflow before year 1678).
using Instante = std::chrono::sys_time<std::chrono::microseconds>;

// The "distant past" sentinel: 0001-01-01 as the platform counts it (Julian before 1582),
// i.e. Unix time -62 135 769 600 s.
inline constexpr Instante passadoDistante{std::chrono::seconds{-62'135'769'600}};

// The current wall-clock instant (system clock, truncated to microseconds).
Instante instanteAtual();

// Seconds since 1970-01-01T00:00:00Z, with the fraction.
double segundosUnix(Instante instante);

// The instant `segundos` after 1970-01-01T00:00:00Z (rounded to the microsecond).
Instante instanteDeSegundosUnix(double segundos);

}  // namespace zentrivo

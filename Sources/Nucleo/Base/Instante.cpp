#include "Nucleo/Base/Instante.hpp"

#include <cmath>

namespace zentrivo {

Instante instanteAtual() {
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

double segundosUnix(Instante instante) {
    return static_cast<double>(instante.time_since_epoch().count()) / 1e6;
}

Instante instanteDeSegundosUnix(double segundos) {
    return Instante{std::chrono::microseconds{static_cast<std::int64_t>(std::llround(segundos * 1e6))}};
}

}  // namespace zentrivo

#include "Nucleo/Base/Relogio.hpp"

#include <cstdint>
#include <limits>
#include <utility>

namespace zentrivo {

bool Relogio::esperarSegundos(std::int64_t segundos, std::stop_token parar) {
    constexpr std::int64_t teto = std::numeric_limits<std::chrono::milliseconds::rep>::max() / 1000;
    if (segundos > teto) segundos = teto;
    if (segundos < 0) segundos = 0;
    return esperar(std::chrono::seconds(segundos), std::move(parar));
}

}  // namespace zentrivo

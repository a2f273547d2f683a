#include "Nucleo/Base/RelogioContinuo.hpp"

#include <time.h>

#include <limits>

namespace zentrivo {

RelogioContinuo::time_point RelogioContinuo::now() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

RelogioContinuo::time_point somarSegundos(RelogioContinuo::time_point inicio, std::int64_t segundos) noexcept {
    __extension__ using Largo = __int128;
    constexpr Largo maximo = std::numeric_limits<std::int64_t>::max();
    constexpr Largo minimo = std::numeric_limits<std::int64_t>::min();
    Largo soma = Largo{inicio.time_since_epoch().count()} + Largo{segundos} * 1'000'000'000;
    if (soma > maximo) soma = maximo;
    if (soma < minimo) soma = minimo;
    return RelogioContinuo::time_point(std::chrono::nanoseconds(static_cast<std::int64_t>(soma)));
}

}  // namespace zentrivo

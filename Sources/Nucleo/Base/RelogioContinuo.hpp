#pragma once

#include <chrono>
#include <cstdint>

namespace zentrivo {

// A clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME), for expiries that
// must pass during a suspend (access tokens, the beat). Its epoch is the boot: compare its
// readings with each other only, never with wall-clock instants.
struct RelogioContinuo {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<RelogioContinuo>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

// `inicio` moved by `segundos`, saturating at the clock's ends instead of overflowing.
RelogioContinuo::time_point somarSegundos(RelogioContinuo::time_point inicio, std::int64_t segundos) noexcept;

}  // namespace zentrivo

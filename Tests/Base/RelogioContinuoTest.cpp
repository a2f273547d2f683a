#include "Nucleo/Base/RelogioContinuo.hpp"

#include <gtest/gtest.h>

#include <time.h>

#include <limits>

namespace zentrivo {
namespace {

TEST(RelogioContinuo, ContaDesdeOBootAoMenosTantoQuantoOMonotonico) {
    timespec m{};
    clock_gettime(CLOCK_MONOTONIC, &m);
    const auto monotonico = std::chrono::seconds(m.tv_sec) + std::chrono::nanoseconds(m.tv_nsec);
    const auto a = RelogioContinuo::now();
    const auto b = RelogioContinuo::now();
    EXPECT_GE(a.time_since_epoch(), monotonico);  // suspended time is added, never removed
    EXPECT_LE(a, b);
}

TEST(RelogioContinuo, SomarSegundosSaturaNasPontas) {
    using T = RelogioContinuo::time_point;
    constexpr auto maximo = std::numeric_limits<std::int64_t>::max();
    constexpr auto minimo = std::numeric_limits<std::int64_t>::min();
    const T agora(std::chrono::seconds(1000));
    EXPECT_EQ(somarSegundos(agora, 3479), T(std::chrono::seconds(4479)));
    EXPECT_EQ(somarSegundos(agora, -2000), T(std::chrono::seconds(-1000)));
    EXPECT_EQ(somarSegundos(agora, maximo), T::max());
    EXPECT_EQ(somarSegundos(agora, maximo / 1'000'000'000 - 1), T::max());
    EXPECT_EQ(somarSegundos(agora, minimo), T::min());
    EXPECT_EQ(somarSegundos(T::max(), 1), T::max());
}

}  // namespace
}  // namespace zentrivo

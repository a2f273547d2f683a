/*
 * Checks the clock against real time: a wait returns true once its duration has passed and false
 * when a stop request ends it.
 */
#include "Nucleo/Plataforma/RelogioDoSistema.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;

TEST(RelogioDoSistema, EsperaOTempoInteiroSemPedidoDeParada) {
    RelogioDoSistema relogio;
    const auto antes = std::chrono::steady_clock::now();
    EXPECT_TRUE(relogio.esperar(30ms, {}));
    EXPECT_GE(std::chrono::steady_clock::now() - antes, 30ms);
    // Zero and negative durations count as completed waits.
    EXPECT_TRUE(relogio.esperar(0ms, {}));
    EXPECT_TRUE(relogio.esperar(-5ms, {}));
}

TEST(RelogioDoSistema, UmaParadaAcabaAEsperaNaHora) {
    RelogioDoSistema relogio;
    std::stop_source fonte;
    // The stop may land before or during the wait; either must give false.
    auto espera = std::async(std::launch::async, [&] { return relogio.esperar(std::chrono::hours(1), fonte.get_token()); });
    fonte.request_stop();
    // On a timeout here, the future's destructor would still block until the wait ends.
    ASSERT_EQ(espera.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(espera.get());
    // Already stopped: no wait at all, and the answer says so.
    EXPECT_FALSE(relogio.esperar(std::chrono::hours(1), fonte.get_token()));
    // INT64_MAX seconds would overflow a 64-bit nanosecond count.
    EXPECT_FALSE(relogio.esperarSegundos(INT64_MAX, fonte.get_token()));
}

TEST(RelogioDoSistema, LeituraContinuaNaoVoltaAtras) {
    RelogioDoSistema relogio;
    const auto a = relogio.continuo();
    EXPECT_LE(a, relogio.continuo());
    EXPECT_GT(relogio.agora(), Instante{std::chrono::seconds{1'700'000'000}});
}

}  // namespace
}  // namespace zentrivo

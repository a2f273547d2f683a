#include "Nucleo/Base/ParadaConjunta.hpp"

#include <gtest/gtest.h>

namespace zentrivo {
namespace {

TEST(ParadaConjunta, EitherStopRequestsTheJoinedTokenAndAnEarlierStopCountsAtOnce) {
    for (int qual : {0, 1}) {
        std::stop_source a, b;
        ParadaConjunta juntas(a.get_token(), b.get_token());
        EXPECT_FALSE(juntas.token().stop_requested());
        (qual == 0 ? a : b).request_stop();
        EXPECT_TRUE(juntas.token().stop_requested()) << qual;
    }
    std::stop_source parado;
    parado.request_stop();
    ParadaConjunta jaParada(std::stop_token{}, parado.get_token());
    EXPECT_TRUE(jaParada.token().stop_requested());
}

TEST(ParadaConjunta, TokenOutlivesTheJoinAndIsThenNeverRequested) {
    std::stop_source a;
    std::stop_token token;
    {
        ParadaConjunta juntas(a.get_token(), std::stop_token{});
        token = juntas.token();
    }
    a.request_stop();
    EXPECT_FALSE(token.stop_requested());
}

}  // namespace
}  // namespace zentrivo

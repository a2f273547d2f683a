#include <gtest/gtest.h>

#include "Nucleo/Agentes/RegistrosDoAgente.hpp"

namespace zentrivo {
namespace {

TEST(Consumo, EmptyUsageKeepsAbsentApartFromZero) {
    Consumo vazio;
    EXPECT_EQ(vazio, (Consumo{std::nullopt, 0, std::nullopt, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    Consumo comZero;
    comZero.tokensCacheLeitura = 0;
    EXPECT_NE(vazio, comZero);
}

TEST(FalhaDoAgente, TextIsTheSentenceAlone) {
    Consumo c;
    c.turnos = 4;
    c.custoUSD = 1.5;
    FalhaDoAgente f("o agente não terminou", c);
    EXPECT_STREQ(f.what(), "o agente não terminou");
    EXPECT_EQ(f.consumo.turnos, 4);
}

}  // namespace
}  // namespace zentrivo

/*
 * Checks that neutralizarMarcas turns the hyphen of a marker's opening into an underscore and
 * leaves other text alone.
 */
#include "Nucleo/Ciclo/Marcas.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zentrivo {
namespace {

TEST(Marcas, OnlyTheMarkerOpeningChanges) {
    // Matching ignores letter case but keeps it: [Ztv-msg=9] becomes [Ztv_msg=9]. The embedded NUL
    // needs the explicit length 8, or the string would end after one character.
    struct Caso {
        std::string entrada, saida;
    } casos[] = {
        {"APP-7 [ztv-reserva maquina=m/claude-1 ate=2026-01-01T00:00:00Z]",
         "APP-7 [ztv_reserva maquina=m/claude-1 ate=2026-01-01T00:00:00Z]"},
        {"[ZTV-implementacao APP-1] e [Ztv-msg=9]", "[ZTV_implementacao APP-1] e [Ztv_msg=9]"},
        {"[[ztv-executor=claude]]", "[[ztv_executor=claude]]"},
        {"[ztv-", "[ztv_"},
        {"[ztv", "[ztv"},
        {"ztv- [ztv - [ztv_x] [zt\xC3\xA1v-", "ztv- [ztv - [ztv_x] [zt\xC3\xA1v-"},
        {"", ""},
        {std::string("a\0[ztv-b", 8), std::string("a\0[ztv_b", 8)},
    };
    for (const auto& c : casos) EXPECT_EQ(neutralizarMarcas(c.entrada), c.saida) << c.entrada;
}

}  // namespace
}  // namespace zentrivo

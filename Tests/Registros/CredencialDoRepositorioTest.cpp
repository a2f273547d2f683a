#include <gtest/gtest.h>

#include "Nucleo/Registros/CredencialDoRepositorio.hpp"

namespace zentrivo {
namespace {

TEST(CredencialDoRepositorio, StoredSplitsAtTheFirstLineFeedAndTrimsNothing) {
    using C = CredencialDoRepositorio;
    struct Caso {
        std::string guardado;
        std::optional<C> esperado;
    };
    const Caso casos[] = {
        {"ana\nsegredo", C{"ana", "segredo"}},
        {" ana \n s e ", C{" ana ", " s e "}},
        {"ana\r\nsegredo\r", C{"ana\r", "segredo\r"}},
        {"joão\nsenha-ç", C{"joão", "senha-ç"}},
        {"ana", std::nullopt},
        {"\nsegredo", std::nullopt},
        {"ana\n", std::nullopt},
        {"ana\nseg\nredo", std::nullopt},
        {"ana\nsegredo\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(lerCredencialDoRepositorio(c.guardado), c.esperado) << c.guardado;
}

}  // namespace
}  // namespace zentrivo

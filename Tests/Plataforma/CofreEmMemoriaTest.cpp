#include <gtest/gtest.h>

#include "Apoio/CofreEmMemoria.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"

namespace zentrivo {
namespace {

TEST(CofreEmMemoria, KeepsTheStoreContract) {
    teste::CofreEmMemoria cofre;
    cofre.guardar(ItensDoCofre::portal, "token");
    cofre.guardar(ItensDoCofre::portal, "outro token");
    cofre.guardar(ItensDoCofre::portalJira, "");
    EXPECT_EQ(cofre.obter(ItensDoCofre::portal), "outro token");
    EXPECT_EQ(cofre.obter(ItensDoCofre::portalJira), std::nullopt);
    EXPECT_EQ(cofre.itens().size(), 2u);

    cofre.recusarGravacoes(true);
    try {
        cofre.guardar(ItensDoCofre::portal, "perdido");
        ADD_FAILURE() << "guardar não falhou";
    } catch (const ErroDoCofre& e) {
        EXPECT_EQ(e, ErroDoCofre("o cofre não gravou velquora-portal (-1)"));
    }
    EXPECT_EQ(cofre.obter(ItensDoCofre::portal), "outro token");

    cofre.apagar(ItensDoCofre::portal);
    cofre.apagar(ItensDoCofre::portal);
    EXPECT_EQ(cofre.obter(ItensDoCofre::portal), std::nullopt);
}

}  // namespace
}  // namespace zentrivo

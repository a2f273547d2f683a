#include <gtest/gtest.h>

#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Base/Registro.hpp"

namespace zentrivo {
namespace {

TEST(Registro, FillsPlaceholdersInOrderAndHidesPrivateValues) {
    Registro::Captura captura;
    auto log = Registro::logger("historico");
    log.info("gravou {} linhas de {} em {}", 3, Privado{"ABC-12"}, std::string("cards"));
    log.erro("sem argumentos {}");
    auto linhas = captura.linhas();
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].categoria, "historico");
    EXPECT_EQ(linhas[0].texto, "gravou 3 linhas de <private> em cards");
    EXPECT_EQ(linhas[1].nivel, Nivel::erro);
    EXPECT_EQ(linhas[1].texto, "sem argumentos {}");
    EXPECT_FALSE(captura.contem("ABC-12"));
}

TEST(Registro, SubsystemIsTheApplicationIdentifier) {
    EXPECT_EQ(Registro::subsistema, "br.com.brelvanto.velquora.zentrivo");
}

TEST(Erro, CarriesItsSentence) {
    try {
        throw Erro("o banco não abriu");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "o banco não abriu");
    }
}

}  // namespace
}  // namespace zentrivo

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Apoio/ServidorFalso.hpp"
#include "Nucleo/Composicao/Composicao.hpp"
#include "Nucleo/Plataforma/CofreDoSistema.hpp"
#include "Nucleo/Plataforma/RelogioDoSistema.hpp"

namespace zentrivo {
namespace {

TEST(Composicao, BuildsEachCollaboratorOnceFromItsSettings) {
    teste::PastaTemporaria pasta;
    teste::ServidorFalso servidor;
    servidor.responder("GET", "/ping", teste::RespostaFalsa::texto(200, "pong"));
    auto relogio = std::make_shared<teste::RelogioDeTeste>();
    auto cofre = std::make_shared<teste::CofreEmMemoria>();

    auto c = compor({.pastaDeDados = pasta / "dados",
                     .autoridadeDeTeste = servidor.autoridadePem(),
                     .relogio = relogio,
                     .cofre = cofre,
                     .fuso = Fuso::utc()});
    EXPECT_EQ(c.relogio, relogio);
    EXPECT_EQ(c.cofre, cofre);
    EXPECT_TRUE(std::filesystem::is_regular_file(pasta / "dados" / "historico.sqlite"));
    // The transport trusts the loopback server and nothing is read from the environment later.
    PedidoHttp ping;
    ping.url = servidor.endereco("/ping");
    EXPECT_EQ(c.rede->enviar(ping).corpo, "pong");
    EXPECT_EQ(c.ambiente.at("TZ"), "America/Sao_Paulo");
}

TEST(Composicao, DefaultsAreTheSystemClockAndSecretStore) {
    teste::PastaTemporaria pasta;
    auto c = compor({.pastaDeDados = pasta.caminho()});
    EXPECT_TRUE(std::dynamic_pointer_cast<RelogioDoSistema>(c.relogio));
    EXPECT_TRUE(std::dynamic_pointer_cast<CofreDoSistema>(c.cofre));
    EXPECT_TRUE(c.rede);
    EXPECT_TRUE(c.historico);
}

}  // namespace
}  // namespace zentrivo

#include "Nucleo/Maquina/LigacaoDaEsteira.hpp"

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PortalFalso.hpp"
#include "Nucleo/Maquina/ErroDoPortal.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace zentrivo {
namespace {

using nlohmann::json;
using teste::falhaDoPortal;
using teste::PortalFalso;
using teste::RespostaFalsa;

class EsteiraNaMaquina : public ::testing::Test {
protected:
    EsteiraNaMaquina() { cofre->guardar(ItensDoCofre::portal, "vq_credencial"); }

    EsteiraNoPortal esteira(const std::string& endereco) { return esteiraNoPortal(endereco, " APP ", cofre, portal.rede()); }

    std::shared_ptr<teste::CofreEmMemoria> cofre = std::make_shared<teste::CofreEmMemoria>();
    PortalFalso portal;
};

TEST_F(EsteiraNaMaquina, ThePortalAddressMustBeHttps) {
    for (const std::string endereco : {"http://127.0.0.1:1", "ftp://portal.example", "portal.example", ""}) {
        EXPECT_EQ(falhaDoPortal([&] { esteira(endereco); }),
                  ErroDoPortal("o endereço do Portal precisa começar com https://"))
            << endereco;
    }
    const std::string maiusculas = "HTTPS" + portal.endereco().substr(5);
    EXPECT_NO_THROW(esteira(maiusculas));
}

TEST_F(EsteiraNaMaquina, FetchesAndDeliversThroughTheIntegrationApiWithTheMachineCredential) {
    portal.servidor().responder("GET", "/api/integracoes/v1/projetos/APP/historias",
                                RespostaFalsa::json(200, R"({"historias":[{"chave":"APP-4","titulo":"Exportar"}]})"));
    portal.servidor().responder("POST", "/api/integracoes/v1/projetos/APP/historias/APP-4/resultado",
                                RespostaFalsa::json(200, R"({"resultado":"atualizado"})"));
    const EsteiraNoPortal lado = esteira(portal.endereco() + "/");

    const auto cards = lado.historias(3);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].card.chave, "APP-4");
    EXPECT_EQ(cards[0].card.titulo, "Exportar");
    const Esteira::Resultado resultado{.chave = "APP-4", .situacao = "parada", .etapa = "avaliar", .motivo = "grande demais"};
    EXPECT_EQ(lado.entregar(resultado), "atualizado");

    const auto pedidos = portal.servidor().pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].alvo, "/api/integracoes/v1/projetos/APP/historias?limite=3");
    EXPECT_EQ(pedidos[0].cabecalho("Authorization"), "Bearer vq_credencial");
    EXPECT_EQ(pedidos[0].corpo, "");
    EXPECT_EQ(pedidos[1].metodo, "POST");
    EXPECT_EQ(pedidos[1].cabecalho("Authorization"), "Bearer vq_credencial");
    EXPECT_EQ(pedidos[1].cabecalho("Content-Type"), "application/json");
    EXPECT_EQ(pedidos[1].corpo, R"({"etapa":"avaliar","motivo":"grande demais","situacao":"parada"})");
}

TEST_F(EsteiraNaMaquina, RefusalsCarryThePortalsMessageStatusAndWaitHint) {
    const std::string rota = "/api/integracoes/v1/projetos/APP/historias";
    struct Caso {
        RespostaFalsa resposta;
        ErroDoPortal esperado;
    } casos[] = {
        {RespostaFalsa::json(400, R"({"message":["limite inválido","projeto"]})"), ErroDoPortal("limite inválido; projeto", 400)},
        {RespostaFalsa::json(403, R"({"message":"sem acesso"})"), ErroDoPortal("sem acesso", 403)},
        {RespostaFalsa::json(500, "não é json"), ErroDoPortal("HTTP 500", 500)},
        {RespostaFalsa::json(429, "{}").com("Retry-After", "30"), ErroDoPortal("HTTP 429", 429, "30")},
    };
    const EsteiraNoPortal lado = esteira(portal.endereco());
    for (Caso& caso : casos) {
        portal.servidor().responder("GET", rota, caso.resposta);
        EXPECT_EQ(falhaDoPortal([&] { lado.historias(1); }), caso.esperado);
    }

    cofre->guardar(ItensDoCofre::portal, "");
    EXPECT_EQ(falhaDoPortal([&] { lado.historias(1); }),
              ErroDoPortal("token do Portal não guardado no cofre ('velquora-portal')"));

    cofre->guardar(ItensDoCofre::portal, "vq_credencial");
    const EsteiraNoPortal semPortal = esteiraNoPortal("https://127.0.0.1:1", "APP", cofre, portal.rede());
    EXPECT_EQ(falhaDoPortal([&] { semPortal.historias(1); }), ErroDoPortal("sem rede: Portal inacessível"));
}

}  // namespace
}  // namespace zentrivo

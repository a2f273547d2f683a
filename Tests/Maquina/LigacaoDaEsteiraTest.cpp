/*
 * Checks the pipeline's link to the Portal against a fake HTTP server: which addresses it accepts,
 * the exact requests it sends, and how refusals come back. A test registers responses by method
 * and path, builds the link through the fixture, calls it and then compares the recorded requests.
 * The last test joins the link to the pipeline itself, with a scripted analyst between fetching
 * the cards and delivering the results.
 */
#include "Nucleo/Maquina/LigacaoDaEsteira.hpp"

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/PortalFalso.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Apoio/TurnoRoteirizado.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Portal/ErroDoPortal.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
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
    // The credential goes into the vault before the test body runs; its value is what the
    // Authorization checks expect after "Bearer ".
    EsteiraNaMaquina() { cofre->guardar(ItensDoCofre::portal, "vq_credencial"); }

    // The project key is passed with spaces around it on purpose: the expected request paths
    // contain plain /projetos/APP/, so the key has to be trimmed on the way.
    EsteiraNoPortal esteira(const std::string& endereco) {
        return esteiraNoPortal(endereco, " APP ", cofre, portal.rede(), relogio);
    }

    std::shared_ptr<teste::CofreEmMemoria> cofre = std::make_shared<teste::CofreEmMemoria>();
    std::shared_ptr<teste::RelogioDeTeste> relogio = std::make_shared<teste::RelogioDeTeste>();
    PortalFalso portal;
};

TEST_F(EsteiraNaMaquina, ThePortalAddressMustBeHttps) {
    for (const std::string endereco : {"http://127.0.0.1:1", "ftp://portal.example", "portal.example", ""}) {
        // The refusal comes from building the link, before a request is made. A missing scheme and
        // an empty address get the same message as a wrong scheme.
        EXPECT_EQ(falhaDoPortal([&] { esteira(endereco); }),
                  ErroDoPortal("o endereço do Portal precisa começar com https://"))
            << endereco;
    }
    // substr(5) cuts the five letters of "https" and leaves "://" and the rest, so only the case
    // of the scheme changes. URL schemes are case-insensitive and the link must accept this one.
    const std::string maiusculas = "HTTPS" + portal.endereco().substr(5);
    EXPECT_NO_THROW(esteira(maiusculas));
}

TEST_F(EsteiraNaMaquina, FetchesAndDeliversThroughTheIntegrationApiWithTheMachineCredential) {
    portal.servidor().responder("GET", "/api/integracoes/v1/projetos/APP/historias",
                                RespostaFalsa::json(200, R"({"historias":[{"chave":"APP-4","titulo":"Exportar"}]})"));
    portal.servidor().responder("POST", "/api/integracoes/v1/projetos/APP/historias/APP-4/resultado",
                                RespostaFalsa::json(200, R"({"resultado":"atualizado"})"));
    // The trailing slash must not produce a double slash; the request target checked below starts
    // with a single one.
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
    // The key chave travels in the path and is absent from the body. The comparison is textual, so
    // the alphabetical order of the keys matters too.
    EXPECT_EQ(pedidos[1].corpo, R"({"etapa":"avaliar","motivo":"grande demais","situacao":"parada"})");
}

// The link's failures reach the pipeline unchanged.
TEST_F(EsteiraNaMaquina, RefusalsPassOnAsTheLinksFailures) {
    portal.servidor().responder("POST", "/api/integracoes/v1/projetos/APP/historias/APP-4/resultado",
                                RespostaFalsa::json(409, R"({"message":"card já entregue"})"));
    const EsteiraNoPortal lado = esteira(portal.endereco());
    const Esteira::Resultado resultado{.chave = "APP-4", .situacao = "parada"};
    // The message field of the response becomes the error text, and the HTTP status is kept beside
    // it.
    EXPECT_EQ(falhaDoPortal([&] { lado.entregar(resultado); }), ErroDoPortal("card já entregue", 409));

    // The vault item is overwritten after the link was built, so the expected error shows that the
    // credential is read for the request and not kept from construction.
    cofre->guardar(ItensDoCofre::portal, "");
    EXPECT_EQ(falhaDoPortal([&] { lado.historias(1); }),
              ErroDoPortal("token do Portal não guardado no cofre ('velquora-portal')"));
}

// The analyst answers every stage with "segue"; the story is written at "escrever"; from the
// fifth turn on it stops at "avaliar".
void seguirNaEsteira(teste::TurnoRoteirizado& analista) {
    analista.padrao([&analista](const teste::TurnoRoteirizado::Turno& turno, std::stop_token) {
        if (turno.prompt.find("etapa 3 de 4") != std::string::npos)
            return teste::TurnoRoteirizado::resposta({{"decisao", "segue"}, {"historia", "# Exportar relatório"}});
        // The first card uses turns 1 to 4, so its stage 2 is turn 2 and goes on. The second
        // card's stage 2 is turn 6, past the limit of 4, and stops there. The lambda holds the
        // analyst by reference to read this count.
        if (turno.prompt.find("etapa 2 de 4") != std::string::npos && analista.turnos().size() > 4)
            return teste::TurnoRoteirizado::resposta({{"decisao", "parar"}, {"motivo", "depende do time de dados"}});
        return teste::TurnoRoteirizado::resposta({{"decisao", "segue"}, {"motivo", "ok"}});
    });
}

TEST_F(EsteiraNaMaquina, ABatchFetchedFromThePortalIsRunAndDeliveredBack) {
    // The third card has no chave. It must be dropped, which is why two results and three requests
    // are expected further down.
    portal.servidor().responder("GET", "/api/integracoes/v1/projetos/APP/historias",
                                RespostaFalsa::json(200, R"({"historias":[{"chave":"APP-4"},{"chave":"APP-5"},{"titulo":"sem chave"}]})"));
    // The path is matched as a pattern, so one registration answers the deliveries of both cards.
    portal.servidor().responder("POST", "/api/integracoes/v1/projetos/APP/historias/APP-(4|5)/resultado",
                                RespostaFalsa::json(200, R"({"resultado":"ok"})"));
    const EsteiraNoPortal lado = esteira(portal.endereco());
    const ContextoDoCiclo::Prompt prompt = [](const std::string& nome) {
        return teste::PastaTemporaria::ler(std::filesystem::path(ZENTRIVO_SHARE_DIR) / "projetos" / "padrao" / "prompts" / nome);
    };
    teste::TurnoRoteirizado analista;
    seguirNaEsteira(analista);

    const auto resultados = Esteira::historias(lado.buscar(), lado.devolver(), analista, prompt, "/p", Ferramenta::claude);
    ASSERT_EQ(resultados.size(), 2u);
    EXPECT_EQ(resultados[0].situacao, "pronta_para_aprovar");
    EXPECT_EQ(resultados[1].etapa, "avaliar");
    // Four stages for APP-4 plus two for APP-5, which stops at the second, make six turns.
    EXPECT_EQ(analista.turnos().size(), 6u);

    const auto pedidos = portal.servidor().pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    // No limit is given to buscar, so the 10 in the target is its own default.
    EXPECT_EQ(pedidos[0].alvo, "/api/integracoes/v1/projetos/APP/historias?limite=10");
    EXPECT_EQ(pedidos[1].caminho, "/api/integracoes/v1/projetos/APP/historias/APP-4/resultado");
    // A finished story carries the text and the opinion but no etapa or motivo; a stopped one,
    // below, carries exactly those instead.
    EXPECT_EQ(pedidos[1].corpo, R"({"historia":"# Exportar relatório","parecer":"ok","situacao":"pronta_para_aprovar"})");
    EXPECT_EQ(pedidos[2].caminho, "/api/integracoes/v1/projetos/APP/historias/APP-5/resultado");
    EXPECT_EQ(pedidos[2].corpo, R"({"etapa":"avaliar","motivo":"depende do time de dados","situacao":"parada"})");
}

}  // namespace
}  // namespace zentrivo

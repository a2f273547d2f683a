#include "Nucleo/Portal/Ligacao.hpp"

#include "Apoio/ApoioDoPortal.hpp"
#include "Apoio/ChamadasAssinadas.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Portal/ApiDoPortal.hpp"

#include <gtest/gtest.h>

namespace zentrivo {
namespace {

using nlohmann::json;
using teste::falhaDoPortal;
using teste::MaquinaNoPortal;
using teste::PortalFalso;
using teste::RespostaFalsa;
using namespace std::chrono_literals;

const std::string rotaDaEntrada = "/api/integracoes/v1/maquinas/estacao-teste/entrada";
const std::string rotaDosEventos = "/api/integracoes/v1/eventos";

TEST(Ligacao, TheMachineAddressMustBeHttpWithHostAndPortAndNothingElse) {
    const struct {
        std::string entrada;
        std::optional<std::string> esperado;
    } casos[] = {
        {"http://192.168.0.7:8787", "http://192.168.0.7:8787"},
        {"  HTTPS://maquina.local:443//\n", "HTTPS://maquina.local:443"},
        {"http://[::1]:8787/", "http://[::1]:8787"},
        {"http://maquina.local", std::nullopt},
        {"http://maquina.local:", std::nullopt},
        {"http://:8787", std::nullopt},
        {"http://maquina.local:8787/vq", std::nullopt},
        {"http://maquina.local:8787?", std::nullopt},
        {"http://maquina.local:8787#x", std::nullopt},
        {"http://ana:senha@maquina.local:8787", std::nullopt},
        {"ftp://maquina.local:21", std::nullopt},
        {"http://maquina.local:99999", std::nullopt},
        {"http://maquina local:8787", std::nullopt},
        {"http://" + std::string(186, 'a') + ".b:8787", "http://" + std::string(186, 'a') + ".b:8787"},
        {"http://" + std::string(187, 'a') + ".b:8787", std::nullopt},
    };
    for (const auto& c : casos) {
        if (c.esperado) {
            EXPECT_EQ(Ligacao::validar(c.entrada), *c.esperado);
        } else {
            EXPECT_EQ(falhaDoPortal([&] { Ligacao::validar(c.entrada); }).mensagem(),
                      "o endereço da máquina precisa ser http ou https, com host e porta, sem caminho")
                << c.entrada;
        }
    }
}

TEST(Ligacao, RequestsGoUnderThePortalPathWithTheCredentialAndWordTheirFailures) {
    MaquinaNoPortal t;
    t.parear();
    const ChamadaHttp http(t.portal.rede(), t.relogio);
    const std::string comCaminho = t.portal.endereco() + "/prefixo//";
    t.portal.servidor().responder("GET", "/prefixo/api/integracoes/v1/historias",
                                  RespostaFalsa::json(200, R"({"historias":[1]})"));
    EXPECT_EQ(Ligacao::pedir("GET", "/historias", {{"lote", "a b&c"}}, std::nullopt, comCaminho, *t.cofre, http),
              (json{{"historias", {1}}}));
    const auto pedido = t.portal.servidor().pedidos().back();
    EXPECT_EQ(pedido.alvo, "/prefixo/api/integracoes/v1/historias?lote=a%20b%26c");
    EXPECT_EQ(pedido.cabecalho("Authorization"), "Bearer " + t.portal.credencial());
    EXPECT_EQ(pedido.cabecalho("Content-Type"), std::nullopt);

    const struct {
        RespostaFalsa resposta;
        ErroDoPortal esperado;
    } casos[] = {
        {RespostaFalsa::json(422, R"({"message":["campo a","campo b",3]})"), ErroDoPortal("campo a; campo b; 3", 422)},
        {RespostaFalsa::json(409, R"({"message":"repetido"})"), ErroDoPortal("repetido", 409)},
        {RespostaFalsa::texto(500, "quebrou"), ErroDoPortal("HTTP 500", 500)},
        {RespostaFalsa::json(429, "{}").com("Retry-After", "120"), ErroDoPortal("HTTP 429", 429, "120")},
    };
    for (const auto& c : casos) {
        t.portal.roteiro("POST", rotaDosEventos, {c.resposta});
        EXPECT_EQ(falhaDoPortal([&] { Ligacao::pedir("POST", "/eventos", {}, "{}", t.portal.endereco(), *t.cofre, http); }),
                  c.esperado);
    }

    t.cofre->apagar("velquora-portal");
    EXPECT_EQ(falhaDoPortal([&] { Ligacao::pedir("POST", "/eventos", {}, "{}", t.portal.endereco(), *t.cofre, http); }),
              ErroDoPortal("token do Portal não guardado no cofre ('velquora-portal')"));
    t.parear();
    EXPECT_EQ(falhaDoPortal([&] {
                  auto rede = std::make_shared<teste::RedeDesligavel>(t.portal.rede());
                  rede->ligar(false);
                  Ligacao::pedir("POST", "/eventos", {}, "{}", t.portal.endereco(), *t.cofre, ChamadaHttp(rede, t.relogio));
              }),
              ErroDoPortal("sem rede: Portal inacessível"));
}

TEST(Ligacao, TheEntrySendsAddressVersionAndKeyAndRecordsTheGrantAndTheFingerprint) {
    MaquinaNoPortal t;
    t.parear();
    t.portal.concessao("2027-01-31T23:59:59Z");
    auto ligacao = t.ligacao();
    EXPECT_EQ(ligacao->origem(), t.portal.endereco() + "|producao");
    EXPECT_EQ(t.ligacao("ABC", t.portal.endereco() + "///")->origem(), t.portal.endereco() + "|producao");

    EXPECT_EQ(ligacao->entrar(" http://192.168.0.7:8787/ "), "entrada feita (http://192.168.0.7:8787, versão 1.4.2)");
    const auto pedidos = t.pedidosA(rotaDaEntrada);
    ASSERT_EQ(pedidos.size(), 1u);
    const auto corpo = Json::objetoOuVazio(pedidos[0].corpo);
    const auto chave = t.cofre->obter("velquora-chave-das-chamadas");
    ASSERT_TRUE(chave.has_value());
    EXPECT_TRUE(teste::base64url(*chave, 43));
    EXPECT_EQ(corpo, (json{{"endereco", "http://192.168.0.7:8787"}, {"versao", "1.4.2"}, {"chave", *chave}}));
    EXPECT_EQ(pedidos[0].cabecalho("Content-Type"), "application/json");

    const auto marca = ApiDoPortal::marca(t.portal.credencial());
    const auto estado = t.estado();
    EXPECT_EQ(Json::texto(estado, "ultimo_ok"), Iso8601::textoLocal(t.relogio->agora(), t.fuso));
    EXPECT_EQ(Json::texto(estado, "marca_do_token"), marca);
    EXPECT_EQ(estado.at("concessao"), (json{{"ate", "2027-01-31T23:59:59Z"}, {"token", marca}}));
    EXPECT_EQ(Json::booleano(estado, "reentrar"), false);
    EXPECT_TRUE(estado.at("motivo").is_null());

    // The key is made once and reused.
    ligacao->entrar("http://192.168.0.7:8787");
    EXPECT_EQ(ligacao->chave(), *chave);
    EXPECT_EQ(Json::texto(Json::objetoOuVazio(t.pedidosA(rotaDaEntrada).back().corpo), "chave"), chave);
}

TEST(Ligacao, TheCommandKeyIsHeldInMemoryForTheLinksLife) {
    MaquinaNoPortal t;
    t.parear();
    const std::string item(Ligacao::itemDaChave);

    // Made without a key: none until the entry creates one, then that one.
    auto primeira = t.ligacao();
    EXPECT_EQ(primeira->chaveEmMemoria(), std::nullopt);
    primeira->entrar("http://192.168.0.7:8787");
    const auto criada = t.cofre->obter(item);
    ASSERT_TRUE(criada.has_value());
    EXPECT_EQ(primeira->chaveEmMemoria(), criada);

    // Read when a link is made; the store is not asked again for its life.
    auto segunda = t.ligacao();
    t.cofre->apagar(item);
    EXPECT_EQ(segunda->chaveEmMemoria(), criada);
    EXPECT_EQ(segunda->chave(), *criada);
    EXPECT_EQ(t.cofre->obter(item), std::nullopt);

    // A store that gave nothing when the link was made is asked again by an upload run.
    auto terceira = t.ligacao();
    EXPECT_EQ(terceira->chaveEmMemoria(), std::nullopt);
    t.cofre->guardar(item, teste::chaveDeTeste);
    EXPECT_EQ(terceira->chaveEmMemoria(), std::nullopt);
    terceira->subir("http://192.168.0.7:8787");
    EXPECT_EQ(terceira->chaveEmMemoria(), teste::chaveDeTeste);
}

TEST(Ligacao, TheEntryRequeuesTheHistoryOnceAfterTheCredentialChanged) {
    MaquinaNoPortal t;
    t.parear();
    auto ligacao = t.ligacao();
    const auto origem = ligacao->origem();
    t.historico->gravar(Card{.chave = "ABC-1", .titulo = "Um"});
    t.historico->gravar(Card{.chave = "ABC-2", .titulo = "Dois"});
    auto copiados = [&] { return t.historico->enfileirarHistorico("ABC", "estacao-teste", origem, 500, t.relogio->agora()); };
    EXPECT_EQ(copiados(), 2);
    EXPECT_EQ(copiados(), 0);

    ligacao->entrar("http://192.168.0.7:8787");
    EXPECT_EQ(copiados(), 2);  // first entry of this credential: everything again
    ligacao->entrar("http://192.168.0.7:8787");
    EXPECT_EQ(copiados(), 0);  // same credential: nothing

    t.cofre->guardar("velquora-portal", "vq_outra");
    t.portal.roteiro("POST", rotaDaEntrada, {RespostaFalsa::json(200, "{}")});
    ligacao->entrar("http://192.168.0.7:8787");
    EXPECT_EQ(copiados(), 2);
    EXPECT_EQ(Json::texto(t.estado(), "marca_do_token"), ApiDoPortal::marca("vq_outra"));

    // A link without a project re-queues nothing and keeps "reentrar" for a later entry.
    t.cofre->guardar("velquora-portal", t.portal.credencial());
    auto semProjeto = t.ligacao("");
    semProjeto->entrar("http://192.168.0.7:8787");
    EXPECT_EQ(Json::booleano(t.estado(), "reentrar"), true);
}

TEST(Ligacao, EntryFailuresAreRecordedOnlyWhenThePortalWasAsked) {
    MaquinaNoPortal t;
    t.parear();
    auto ligacao = t.ligacao();
    EXPECT_THROW(ligacao->entrar("http://maquina.local"), ErroDoPortal);
    t.cofre->recusarGravacoes(true);
    EXPECT_THROW(ligacao->entrar("http://maquina.local:8787"), ErroDoCofre);
    EXPECT_EQ(t.estado(), json::object());
    t.cofre->recusarGravacoes(false);

    t.cofre->apagar("velquora-portal");
    EXPECT_THROW(ligacao->entrar("http://maquina.local:8787"), ErroDoPortal);
    EXPECT_EQ(Json::texto(t.estado(), "motivo"), "token do Portal não guardado no cofre ('velquora-portal')");
    EXPECT_TRUE(t.estado().at("codigo").is_null());
    EXPECT_TRUE(t.pedidosA(rotaDaEntrada).empty());
}

TEST(Ligacao, FailuresRecordReasonReentryAndTheRateLimitPause) {
    const auto limite = [](std::optional<std::string> dica) { return ErroDoPortal("devagar", 429, std::move(dica)); };
    const struct {
        const char* nome;
        std::vector<ErroDoPortal> erros;
        std::string motivo;
        json codigo;
        bool reentrar;
        std::optional<std::chrono::seconds> espera;
    } casos[] = {
        {"401", {ErroDoPortal("credencial revogada", 401)}, "401 credencial revogada", 401, true, std::nullopt},
        {"503 after 401 keeps reentrar",
         {ErroDoPortal("x", 401), ErroDoPortal("fora", 503)},
         "503 fora",
         503,
         true,
         std::nullopt},
        {"no status",
         {ErroDoPortal("sem rede: Portal inacessível")},
         "sem rede: Portal inacessível",
         nullptr,
         false,
         std::nullopt},
        {"Retry-After 0", {limite("0")}, "429 devagar", 429, false, 1s},
        {"Retry-After 120", {limite("120")}, "429 devagar", 429, false, 120s},
        {"Retry-After +7", {limite("+7")}, "429 devagar", 429, false, 7s},
        {"Retry-After as a date", {limite("Wed, 21 Oct 2026 07:28:00 GMT")}, "429 devagar", 429, false, 60s},
        {"no Retry-After", {limite(std::nullopt)}, "429 devagar", 429, false, 60s},
        {"Retry-After 10^12", {limite("1000000000000")}, "429 devagar", 429, false, 86'400s},
        {"Retry-After beyond 64 bits", {limite("99999999999999999999")}, "429 devagar", 429, false, 60s},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        MaquinaNoPortal t;
        auto ligacao = t.ligacao();
        for (const auto& erro : c.erros) ligacao->falhou(erro);
        const auto estado = t.estado();
        EXPECT_EQ(Json::texto(estado, "motivo"), c.motivo);
        EXPECT_EQ(estado.at("codigo"), c.codigo);
        EXPECT_EQ(Json::booleano(estado, "reentrar"), c.reentrar);
        if (c.espera) EXPECT_EQ(Json::texto(estado, "espera_ate"), Iso8601::textoLocal(t.relogio->agora() + *c.espera, t.fuso));
        else EXPECT_TRUE(estado.at("espera_ate").is_null());

        // A success clears the failure but not "reentrar".
        ligacao->registrar(ligacao->aceita(json::object(), std::nullopt));
        EXPECT_TRUE(t.estado().at("motivo").is_null());
        EXPECT_TRUE(t.estado().at("espera_ate").is_null());
        EXPECT_EQ(Json::booleano(t.estado(), "reentrar"), c.reentrar);
    }
}

TEST(Ligacao, AFailureIsLoggedOnlyWhenItsReasonChanges) {
    MaquinaNoPortal t;
    auto ligacao = t.ligacao();
    Registro::Captura captura;
    ligacao->falhou(ErroDoPortal("fora", 503));
    ligacao->falhou(ErroDoPortal("fora", 503));
    ligacao->falhou(ErroDoPortal("fora", 502));
    auto contar = [&](std::string_view trecho) {
        std::size_t n = 0;
        for (const auto& linha : captura.linhas()) n += linha.texto.find(trecho) != std::string::npos;
        return n;
    };
    EXPECT_EQ(contar("Portal sem ligação: 503 <private>"), 1u);
    EXPECT_EQ(contar("Portal sem ligação: 502 <private>"), 1u);
    EXPECT_EQ(contar("fora"), 0u);
}

TEST(Ligacao, TheMachineNameIsOnePathSegmentAndInputsAreCleaned) {
    MaquinaNoPortal t;
    t.parear();
    EXPECT_EQ(falhaDoPortal([&] {
                  Ligacao("http://p", "a", "m", "ABC", "1", t.cofre, t.historico, t.portal.rede(), t.relogio, t.fuso);
              }).mensagem(),
              "o endereço do Portal precisa começar com https://");
    Ligacao ligacao(t.portal.endereco(), "producao", " ../x?y \t", " ABC\n", std::string(50, 'v'), t.cofre, t.historico,
                    t.portal.rede(), t.relogio, t.fuso);
    EXPECT_EQ(ligacao.maquina(), "../x?y");
    EXPECT_EQ(ligacao.projeto(), "ABC");
    try {
        ligacao.entrar("http://m:1");
    } catch (const ErroDoPortal&) {
        // Only the address matters here.
    }
    EXPECT_EQ(t.portal.servidor().pedidos().back().alvo, "/api/integracoes/v1/maquinas/..%2Fx%3Fy/entrada");
    Ligacao versao(t.portal.endereco(), "producao", PortalFalso::dispositivo, "ABC", " 1.4.2-" + std::string(50, 'v'), t.cofre,
                   t.historico, t.portal.rede(), t.relogio, t.fuso);
    EXPECT_EQ(versao.entrar("http://m:1"), "entrada feita (http://m:1, versão 1.4.2-" + std::string(34, 'v') + ")");
}

}  // namespace
}  // namespace zentrivo

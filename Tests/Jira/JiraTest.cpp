#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/JiraFalso.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Jira/ADF.hpp"
#include "Nucleo/Jira/Jira.hpp"

namespace zentrivo {

void PrintTo(const ErroDoJira& e, std::ostream* os) {
    *os << "ErroDoJira(" << (e.codigo ? std::to_string(*e.codigo) : "-") << ", \"" << e.description() << "\")";
}

namespace {

using nlohmann::json;
using teste::erroDe;
using teste::JiraFalso;
using teste::RespostaFalsa;

constexpr const char* naoAutorizado = R"({"errorMessages":["Client must be authenticated to access this resource."],"errors":{}})";

// Opens the private request routine to the tests.
class JiraAberto : public Jira {
public:
    using Jira::Jira;
    using Jira::chamar;
};

std::shared_ptr<JiraAberto> aberto(const JiraFalso& falso) {
    return std::make_shared<JiraAberto>(falso.site(), JiraFalso::emailPadrao, JiraFalso::tokenPadrao, "AB",
                                        std::vector<std::string>{}, falso.rede(), std::make_shared<teste::RelogioDeTeste>(),
                                        falso.ajustes());
}

Instante em(int ano, int mes, int dia, int h, int m, int s) {
    using namespace std::chrono;
    return Instante{sys_days{year{ano} / mes / dia} + hours{h} + minutes{m} + seconds{s}};
}

TEST(JiraNormalizar, Table) {
    const std::pair<const char*, const char*> casos[] = {
        {"Em Revisão_UX", "em revisao ux"},
        {"  Pronto-para  Teste  ", "pronto para teste"},
        {"", ""},
        {"Concluído", "concluido"},
        {"concluido", "concluido"},
        {"ﬁm²\u00a0A", "fim2 a"},
        {"a\u2028b", "ab"},
        {"日本", ""},
        {"--__ \t\n", ""},
        {"Área\tUX", "area ux"},
    };
    for (const auto& [entrada, esperado] : casos) EXPECT_EQ(Jira::normalizar(entrada), esperado) << entrada;
}

TEST(JiraEspera, RetryAfterTable) {
    const std::pair<std::optional<std::string>, std::int64_t> casos[] = {
        {std::nullopt, 5}, {"120", 60}, {"61", 60}, {"60", 60}, {"7", 7}, {"0", 0}, {"-3", -3}, {"+4", 4},
        {"Wed, 21 Oct 2026 07:28:00 GMT", 5}, {"7.5", 5}, {"", 5}, {"+-1", 5}, {"99999999999999999999", 5},
    };
    for (const auto& [valor, esperado] : casos) EXPECT_EQ(esperaDoJira(valor), esperado) << valor.value_or("<absent>");
}

TEST(JiraHora, DateHeaderTable) {
    const std::pair<std::optional<std::string>, std::optional<Instante>> casos[] = {
        {"Thu, 17 Dec 2026 03:00:00 GMT", em(2026, 12, 17, 3, 0, 0)},
        {"Mon, 29 Feb 2027 10:00:00 GMT", std::nullopt},  // no such day
        {"Thu, 17 Dec 2026 03:00:00 -0000", std::nullopt},
        {"Thu, 17 Dec 2026 03:00:00 GMT lixo", std::nullopt},
        {"2026-12-17T03:00:00Z", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [valor, esperado] : casos) EXPECT_EQ(horaDoCabecalho(valor), esperado) << valor.value_or("<absent>");
}

TEST(JiraCriacao, OneTrailingSlashRemoved) {
    auto rede = std::make_shared<RedeCurl>();
    auto relogio = std::make_shared<teste::RelogioDeTeste>();
    EXPECT_EQ(Jira("https://x.test/", "a", "b", "AB", {}, rede, relogio).site(), "https://x.test");
    EXPECT_EQ(Jira("https://x.test//", "a", "b", "AB", {}, rede, relogio).base(), "https://x.test/");
    EXPECT_EQ(Jira("https://x.test", "a", "b", "AB", {}, rede, relogio).horaDoServidor(), std::nullopt);
    // No client without its collaborators.
    EXPECT_THROW(Jira("https://x.test", "a", "b", "AB", {}, nullptr, relogio), std::invalid_argument);
    EXPECT_THROW(Jira("https://x.test", "a", "b", "AB", {}, rede, nullptr), std::invalid_argument);
}

TEST(JiraChamar, RetriesOnly429WithTheWaitsOfRetryAfter) {
    struct Caso {
        const char* nome;
        std::vector<RespostaFalsa> respostas;
        std::vector<std::int64_t> esperas;
        std::size_t pedidos;
        std::optional<std::int64_t> erro;  // the failing status, if any
    };
    auto r429 = [](std::optional<std::string> ra) {
        auto r = RespostaFalsa::json(429, R"({"errorMessages":["limite"]})");
        if (ra) r.cabecalhos.emplace_back("Retry-After", *ra);
        return r;
    };
    const auto ok = RespostaFalsa::json(200, R"({"accountId":"x"})");
    const Caso casos[] = {
        {"three 429 give two waits then the error", {r429(std::nullopt), r429(std::nullopt), r429(std::nullopt), ok}, {5, 5}, 3, 429},
        {"Retry-After capped at 60", {r429("120"), ok}, {60}, 2, std::nullopt},
        {"zero and negative wait nothing", {r429("0"), r429("-3"), ok}, {}, 3, std::nullopt},
        {"an HTTP date waits 5", {r429("Wed, 21 Oct 2026 07:28:00 GMT"), r429("7"), ok}, {5, 7}, 3, std::nullopt},
        {"other refusals are not retried", {RespostaFalsa::json(503, "{}"), ok}, {}, 1, 503},
        {"a 500 after a 429", {r429("1"), RespostaFalsa::json(500, "{}"), ok}, {1}, 2, 500},
    };
    for (const auto& c : casos) {
        JiraFalso falso;
        falso.servidor().responderEmSequencia("GET", "/rest/api/3/myself", c.respostas);
        auto relogio = std::make_shared<teste::RelogioDeTeste>();
        auto jira = falso.cliente(relogio);
        auto erro = erroDe([&] { jira->quemSou(); });
        std::vector<std::int64_t> esperas;
        for (auto e : relogio->esperas()) esperas.push_back(std::chrono::duration_cast<std::chrono::seconds>(e).count());
        EXPECT_EQ(esperas, c.esperas) << c.nome;
        EXPECT_EQ(falso.servidor().contagem("GET", "/rest/api/3/myself"), c.pedidos) << c.nome;
        EXPECT_EQ(erro ? erro->codigo : std::nullopt, c.erro) << c.nome;
    }
}

TEST(JiraChamar, RefusalSentenceNamesStatusMethodPathAndFirst300Bytes) {
    JiraFalso falso;
    // 299 ASCII bytes, then a two-byte character cut by the 300-byte boundary.
    const std::string corpo = std::string(299, 'a') + "é" + std::string(50, 'z');
    falso.servidor().responder("GET", "/rest/api/3/myself", RespostaFalsa::texto(429, corpo));
    auto erro = erroDe([&] { falso.cliente()->quemSou(); });
    EXPECT_EQ(erro, ErroDoJira(429, "Jira respondeu 429 em GET /rest/api/3/myself: " + std::string(299, 'a') + "\uFFFD"));
}

TEST(JiraChamar, RefusedPathsSendNothing) {
    JiraFalso falso;
    auto jira = aberto(falso);
    const std::string longo = "/rest/api/3/" + std::string(88, 'x') + "?";
    const std::pair<std::string, std::string> casos[] = {
        {"/rest/api/3/issue/AB 1", "/rest/api/3/issue/AB 1"},
        {"/rest/api/3/issue/AB-1?x=1", "/rest/api/3/issue/AB-1?x=1"},
        {"/rest/api/3/issue/AB%2F1", "/rest/api/3/issue/AB%2F1"},
        {"/rest/api/3/issue/../myself", "/rest/api/3/issue/../myself"},
        {"/rest/api/3/./myself", "/rest/api/3/./myself"},
        {"/rest/api/3/issue/ÁB-1", "/rest/api/3/issue/ÁB-1"},
        {longo, longo.substr(0, 80)},
    };
    for (const auto& [caminho, citado] : casos) {
        auto erro = erroDe([&] { jira->chamar("GET", caminho); });
        EXPECT_EQ(erro, ErroDoJira(std::nullopt, "caminho inválido para o Jira: " + citado)) << caminho;
    }
    EXPECT_TRUE(falso.servidor().pedidos().empty());
}

TEST(JiraChamar, SendsCredentialHeadersBodyAndQueryInOrder) {
    JiraFalso falso;
    falso.servidor().responder("POST", "/rest/api/3/eco", RespostaFalsa::json(200, R"([1,{"a":"b"}])"));
    auto jira = aberto(falso);
    const json corpo{{"jql", "project = \"AB\""}, {"url", "https://a/b"}, {"acento", "ação"}};
    EXPECT_EQ(jira->chamar("POST", "/rest/api/3/eco", corpo, {{"orderBy", "-created"}, {"maxResults", "100"}, {"q", "a b&c=d+é"}}),
              json::parse(R"([1,{"a":"b"}])"));

    const auto pedidos = falso.servidor().pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    const auto& p = pedidos.front();
    EXPECT_EQ(p.cabecalho("Authorization"), "Basic bWFxdWluYUBleGVtcGxvLnRlc3Q6dG9rZW4tZGUtdGVzdGU=");
    EXPECT_EQ(p.cabecalho("Accept"), "application/json");
    EXPECT_EQ(p.cabecalho("Content-Type"), "application/json");
    EXPECT_EQ(p.alvo, "/rest/api/3/eco?orderBy=-created&maxResults=100&q=a%20b%26c%3Dd%2B%C3%A9");
    EXPECT_EQ(p.item("q"), "a b&c=d+é");
    EXPECT_EQ(json::parse(p.corpo), corpo);

    // Content-Type also goes without a body.
    jira->chamar("GET", "/rest/api/3/myself");
    EXPECT_EQ(falso.servidor().pedidos().back().cabecalho("Content-Type"), "application/json");
    EXPECT_EQ(falso.servidor().pedidos().back().corpo, "");
}

TEST(JiraChamar, AnswerBodies) {
    JiraFalso falso;
    auto jira = aberto(falso);
    falso.servidor().responder("DELETE", "/rest/api/3/vazio", RespostaFalsa::json(204, ""));
    falso.servidor().responder("GET", "/rest/api/3/html", RespostaFalsa::texto(200, "<html>oi</html>"));
    falso.servidor().responder("GET", "/rest/api/3/escalar", RespostaFalsa::json(200, "5"));
    falso.servidor().responder("GET", "/rest/api/3/quebrado", RespostaFalsa::json(200, "{\"t\":\"a\xff\"}"));

    EXPECT_EQ(jira->chamar("DELETE", "/rest/api/3/vazio"), json::object());
    EXPECT_THROW(jira->chamar("GET", "/rest/api/3/html"), Json::ErroDeJson);
    EXPECT_THROW(jira->chamar("GET", "/rest/api/3/escalar"), Json::ErroDeJson);
    EXPECT_EQ(jira->chamar("GET", "/rest/api/3/quebrado"), json::parse("{\"t\":\"a\xEF\xBF\xBD\"}"));
}

TEST(JiraChamar, NoConnectionIsNotRetried) {
    std::string site;
    {
        teste::ServidorFalso fechado;
        site = fechado.endereco();
    }
    JiraFalso falso;  // only for its trusted transport
    auto relogio = std::make_shared<teste::RelogioDeTeste>();
    Jira jira(site, "a", "b", "AB", {}, falso.rede(), relogio);
    EXPECT_EQ(erroDe([&] { jira.quemSou(); }), ErroDoJira(std::nullopt, "sem conexão com o Jira"));
    EXPECT_EQ(erroDe([&] { jira.descobrirCloudId(); }), ErroDoJira(std::nullopt, "sem conexão com o Jira"));
    EXPECT_TRUE(relogio->esperas().empty());

    std::stop_source parar;
    parar.request_stop();
    AjustesDoJira ajustes;
    ajustes.parar = parar.get_token();
    Jira cancelado(falso.site(), "a", "b", "AB", {}, falso.rede(), relogio, ajustes);
    EXPECT_EQ(erroDe([&] { cancelado.quemSou(); }), ErroDoJira(std::nullopt, "sem conexão com o Jira"));
}

TEST(JiraHora, EveryAnswerReplacesTheServerClockButTheCloudIdLookupDoesNot) {
    JiraFalso falso;
    auto jira = falso.cliente();
    jira->quemSou();
    EXPECT_EQ(jira->horaDoServidor(), em(2026, 12, 17, 3, 0, 0));

    falso.hora("Thu, 17 Dec 2026 04:05:06 GMT");
    falso.recusar(404);
    EXPECT_TRUE(erroDe([&] { jira->quemSou(); }));
    EXPECT_EQ(jira->horaDoServidor(), em(2026, 12, 17, 4, 5, 6));  // also from a refusal

    falso.hora(std::nullopt);
    jira->descobrirCloudId();
    EXPECT_EQ(jira->horaDoServidor(), em(2026, 12, 17, 4, 5, 6));
    jira->quemSou();
    EXPECT_EQ(jira->horaDoServidor(), std::nullopt);

    falso.hora("Thu, 17 Dec 2026 04:05:06 GMT");
    jira->quemSou();
    falso.hora("Thu, 17 Dec 2026 04:05:06 -0000");
    jira->quemSou();
    EXPECT_EQ(jira->horaDoServidor(), std::nullopt);
}

TEST(JiraCloudId, OnlyAPlainTokenFromA200IsTaken) {
    struct Caso {
        int status;
        const char* corpo;
        std::optional<std::string> id;
    };
    const Caso casos[] = {
        {200, R"({"cloudId":"0a1b-C2"})", "0a1b-C2"},
        {404, R"({"cloudId":"0a1b"})", std::nullopt},
        {200, R"({"cloudId":""})", std::nullopt},
        {200, R"({"cloudId":7})", std::nullopt},
        {200, R"(["0a1b"])", std::nullopt},
        {200, "não é json", std::nullopt},
        {200, R"({"cloudId":"../../outro.test/x"})", std::nullopt},
        {200, R"({"cloudId":"a/b"})", std::nullopt},
    };
    for (const auto& c : casos) {
        JiraFalso falso;
        falso.servidor().responder("GET", "/_edge/tenant_info", RespostaFalsa::json(c.status, c.corpo));
        auto jira = falso.cliente();
        std::optional<std::string> id;
        auto erro = erroDe([&] { id = jira->descobrirCloudId(); });
        EXPECT_EQ(id, c.id) << c.corpo;
        if (!c.id) {
            EXPECT_EQ(erro, ErroDoJira(c.status, "não consegui descobrir o cloudId do Jira (resposta " + std::to_string(c.status) + ")")) << c.corpo;
        }
        // Unauthenticated: only Accept.
        const auto p = falso.servidor().pedidos().back();
        EXPECT_EQ(p.cabecalho("Authorization"), std::nullopt);
        EXPECT_EQ(p.cabecalho("Accept"), "application/json");
    }
    auto rede = std::make_shared<RedeCurl>();
    EXPECT_EQ(erroDe([&] { Jira("https://x .test", "a", "b", "AB", {}, rede, std::make_shared<teste::RelogioDeTeste>()).descobrirCloudId(); }),
              ErroDoJira(std::nullopt, "site do Jira inválido"));
}

TEST(JiraCentral, SwitchKeepsBaseOnFailure) {
    JiraFalso falso;
    auto jira = falso.cliente();
    falso.servidor().responder("GET", "/_edge/tenant_info", RespostaFalsa::json(500, "{}"));
    EXPECT_EQ(erroDe([&] { jira->usarEnderecoCentral(std::nullopt); })->codigo, 500);
    EXPECT_EQ(erroDe([&] { jira->usarEnderecoCentral("a/../b"); }), ErroDoJira(std::nullopt, "cloudId do Jira inválido"));
    EXPECT_EQ(jira->base(), falso.site());

    // An empty id counts as absent: the lookup runs (and fails here).
    EXPECT_EQ(erroDe([&] { jira->usarEnderecoCentral(""); })->codigo, 500);
    EXPECT_EQ(jira->base(), falso.site());
    EXPECT_EQ(falso.servidor().contagem("GET", "/_edge/tenant_info"), 2u);
}

class CofreContado : public Cofre {
public:
    void guardar(std::string_view nome, std::string_view valor) override { cofre.guardar(nome, valor); }
    std::optional<std::string> obter(std::string_view nome) noexcept override {
        ++leituras;
        return cofre.obter(nome);
    }
    void apagar(std::string_view nome) noexcept override { cofre.apagar(nome); }

    teste::CofreEmMemoria cofre;
    int leituras = 0;
};

TEST(JiraConectar, SettingsChecksComeFirst) {
    CofreContado cofre;
    auto rede = std::make_shared<RedeCurl>();
    auto relogio = std::make_shared<teste::RelogioDeTeste>();
    const struct {
        const char* site;
        const char* usuario;
        const char* projeto;
        const char* frase;
    } casos[] = {
        {"", "", "AB", "configuração do Jira incompleta: falta site, usuario"},
        {"https://x.test", "a@b", "", "configuração do Jira incompleta: falta projeto"},
        {"", "", "", "configuração do Jira incompleta: falta site, projeto, usuario"},
        {"http://x.test", "a@b", "AB", "o site do Jira precisa começar com https://"},
        {"https:/x.test", "a@b", "AB", "o site do Jira precisa começar com https://"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(erroDe([&] { Jira::conectar(c.site, c.usuario, c.projeto, cofre, {}, std::nullopt, rede, relogio); }),
                  ErroDoJira(std::nullopt, c.frase))
            << c.frase;
    }
    EXPECT_EQ(cofre.leituras, 0);
    EXPECT_EQ(erroDe([&] { Jira::conectar("https://x.test", "a@b", "AB", cofre, {}, std::nullopt, rede, relogio); }),
              ErroDoJira(std::nullopt, "token do Jira não guardado no cofre ('velquora-portal-jira')"));
}

TEST(JiraConectar, ProbeAndGatewaySwitch) {
    struct Caso {
        const char* nome;
        std::function<void(JiraFalso&)> preparar;
        std::optional<std::string> cloudId;
        std::optional<ErroDoJira> erro;
        bool noGateway;
        std::vector<std::string> caminhos;  // requests, in order
    };
    const std::string gw = std::string("/ex/jira/") + JiraFalso::cloudIdPadrao + "/rest/api/3/myself";
    const std::string recusa = "o Jira recusou o e-mail e o token nos dois endereços (";
    const std::string conselho = "); confira a conta e o token no Portal e, se o token for com escopos, veja se tem read:jira-work e read:jira-user";
    const std::vector<Caso> casos = {
        {"accepted at the site", [](JiraFalso&) {}, std::nullopt, std::nullopt, false, {"/rest/api/3/myself"}},
        {"403 at the site fails at once",
         [](JiraFalso& f) { f.servidor().responder("GET", "/rest/api/3/myself", RespostaFalsa::json(403, "{}")); },
         std::nullopt, ErroDoJira(403, "Jira respondeu 403 em GET /rest/api/3/myself: {}"), false, {"/rest/api/3/myself"}},
        {"401 then the gateway accepts", [](JiraFalso& f) { f.aceitarNoSite(false); }, std::nullopt, std::nullopt, true,
         {"/rest/api/3/myself", "/_edge/tenant_info", gw}},
        {"401 then a given cloud id", [](JiraFalso& f) { f.aceitarNoSite(false); }, JiraFalso::cloudIdPadrao, std::nullopt, true,
         {"/rest/api/3/myself", gw}},
        {"401 then the cloud id lookup fails",
         [](JiraFalso& f) {
             f.aceitarNoSite(false);
             f.servidor().responder("GET", "/_edge/tenant_info", RespostaFalsa::json(404, "{}"));
         },
         std::nullopt, ErroDoJira(404, "não consegui descobrir o cloudId do Jira (resposta 404)"), false,
         {"/rest/api/3/myself", "/_edge/tenant_info"}},
        {"401 at both", [](JiraFalso& f) {
             f.aceitarNoSite(false);
             f.aceitarNoGateway(false);
         }, std::nullopt,
         ErroDoJira(401, recusa + "401" + conselho), true, {"/rest/api/3/myself", "/_edge/tenant_info", gw}},
        {"401 then 403 at the gateway",
         [&](JiraFalso& f) {
             f.aceitarNoSite(false);
             f.servidor().responder("GET", gw, RespostaFalsa::json(403, "{}"));
         },
         std::nullopt, ErroDoJira(403, recusa + "403" + conselho), true, {"/rest/api/3/myself", "/_edge/tenant_info", gw}},
        {"401 then 404 at the gateway passes unchanged",
         [&](JiraFalso& f) {
             f.aceitarNoSite(false);
             f.servidor().responder("GET", gw, RespostaFalsa::json(404, "{}"));
         },
         std::nullopt, ErroDoJira(404, "Jira respondeu 404 em GET /rest/api/3/myself: {}"), true,
         {"/rest/api/3/myself", "/_edge/tenant_info", gw}},
    };
    for (const auto& c : casos) {
        JiraFalso falso;
        c.preparar(falso);
        teste::CofreEmMemoria cofre;
        cofre.guardar("velquora-portal-jira", JiraFalso::tokenPadrao);
        std::shared_ptr<Jira> jira;
        // The scheme in capitals passes the check.
        const std::string site = "HTTPS" + falso.site().substr(5) + "/";
        auto erro = erroDe([&] { jira = Jira::conectar(site, JiraFalso::emailPadrao, "AB", cofre, {}, c.cloudId, falso.rede(),
                                                   std::make_shared<teste::RelogioDeTeste>(), falso.ajustes());
        });
        EXPECT_EQ(erro, c.erro) << c.nome;
        std::vector<std::string> caminhos;
        for (const auto& p : falso.servidor().pedidos()) caminhos.push_back(p.caminho);
        EXPECT_EQ(caminhos, c.caminhos) << c.nome;
        if (jira) {
            EXPECT_EQ(jira->site(), site.substr(0, site.size() - 1)) << c.nome;
            EXPECT_EQ(jira->base(), c.noGateway ? falso.ajustes().central + JiraFalso::cloudIdPadrao : jira->site()) << c.nome;
            EXPECT_EQ(jira->projeto(), "AB");
        }
    }
}

TEST(JiraConcorrencia, AWaitingRetryDoesNotBlockOtherCalls) {
    JiraFalso falso;
    std::mutex m;
    std::condition_variable cv;
    bool esperando = false, soltar = false;
    auto relogio = std::make_shared<teste::RelogioDeTeste>();
    relogio->aoEsperar([&](std::chrono::milliseconds) {
        std::unique_lock t(m);
        esperando = true;
        cv.notify_all();
        cv.wait_for(t, std::chrono::seconds(30), [&] { return soltar; });
    });
    auto jira = falso.cliente(relogio);
    falso.recusar(429, 1, "60");
    std::optional<Jira::Identidade> primeira;
    std::thread outra([&] { primeira = jira->quemSou(); });
    {
        std::unique_lock t(m);
        ASSERT_TRUE(cv.wait_for(t, std::chrono::seconds(10), [&] { return esperando; }));
    }
    // While the first call waits, a second one runs to the end.
    EXPECT_EQ(jira->quemSou().email, JiraFalso::emailPadrao);
    EXPECT_EQ(jira->base(), falso.site());
    {
        std::lock_guard t(m);
        soltar = true;
    }
    cv.notify_all();
    outra.join();
    ASSERT_TRUE(primeira);
    EXPECT_EQ(primeira->nome, "Máquina de Testes");
}

TEST(JiraEspera, AStopDuringARetryWaitEndsTheCallWithoutAnotherRequest) {
    JiraFalso falso;
    falso.recusar(429, 2, "60");
    std::stop_source parar;
    auto relogio = std::make_shared<teste::RelogioDeTeste>();
    relogio->aoEsperar([&](std::chrono::milliseconds) { parar.request_stop(); });
    AjustesDoJira ajustes = falso.ajustes();
    ajustes.parar = parar.get_token();
    Jira jira(falso.site(), JiraFalso::emailPadrao, JiraFalso::tokenPadrao, "AB", {}, falso.rede(), relogio, ajustes);
    EXPECT_EQ(erroDe([&] { jira.quemSou(); }), ErroDoJira(std::nullopt, "sem conexão com o Jira"));
    EXPECT_EQ(falso.servidor().contagem("GET", "/rest/api/3/myself"), 1u);
    EXPECT_EQ(relogio->esperas(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(60)});
}

// The fake keeps state across calls: what the card operations will rely on.
TEST(JiraFalsoEstado, CardsCommentsMovesAndPaging) {
    JiraFalso falso;
    falso.tamanhoDaPagina(2);
    for (int i = 1; i <= 3; ++i) falso.card("AB-" + std::to_string(i), json{{"summary", "card " + std::to_string(i)}});
    auto jira = aberto(falso);

    const json criado = jira->chamar("POST", "/rest/api/3/issue",
                                     json{{"fields", {{"project", {{"key", "AB"}}}, {"summary", "novo"}, {"issuetype", {{"name", "Tarefa"}}},
                                                      {"description", ADF::deTexto("linha")}, {"labels", {"x"}}}}});
    EXPECT_EQ(criado["key"], "AB-4");

    const std::string linha = "[ztv-reserva maquina=m1~0a1b2c3d] Olá - https://x.test/a";
    const json c1 = jira->chamar("POST", "/rest/api/3/issue/AB-4/comment", json{{"body", ADF::deTexto(linha)}});
    const json c2 = jira->chamar("POST", "/rest/api/3/issue/AB-4/comment", json{{"body", ADF::deTexto("segundo")}});
    EXPECT_EQ(c1["id"], "10001");
    const json lidos = jira->chamar("GET", "/rest/api/3/issue/AB-4/comment", std::nullopt, {{"orderBy", "-created"}, {"maxResults", "100"}});
    ASSERT_EQ(lidos["comments"].size(), 2u);
    EXPECT_EQ(lidos["comments"][0]["id"], c2["id"]);
    EXPECT_EQ(ADF::paraTexto(lidos["comments"][1]["body"]), linha);
    jira->chamar("DELETE", "/rest/api/3/issue/AB-4/comment/10002");
    EXPECT_EQ(falso.comentarios("AB-4").size(), 1u);

    const json transicoes = jira->chamar("GET", "/rest/api/3/issue/AB-1/transitions");
    EXPECT_EQ(transicoes["transitions"].size(), 3u);
    jira->chamar("POST", "/rest/api/3/issue/AB-1/transitions", json{{"transition", {{"id", "41"}}}});
    EXPECT_EQ(falso.status("AB-1"), "Concluído");
    EXPECT_EQ(erroDe([&] { jira->chamar("POST", "/rest/api/3/issue/AB-1/transitions", json{{"transition", {{"id", "99"}}}}); })->codigo, 400);

    // Done cards leave the search (most recently updated first); pages of two follow the token.
    std::vector<std::string> achadas;
    std::optional<std::string> token;
    do {
        json corpo{{"jql", "project = \"AB\""}, {"fields", {"summary"}}, {"maxResults", 100}};
        if (token) corpo["nextPageToken"] = *token;
        const json pagina = jira->chamar("POST", "/rest/api/3/search/jql", corpo);
        for (const auto& i : pagina["issues"]) achadas.push_back(i["key"]);
        token = pagina.contains("nextPageToken") ? std::optional<std::string>(pagina["nextPageToken"]) : std::nullopt;
    } while (token);
    EXPECT_EQ(achadas, (std::vector<std::string>{"AB-4", "AB-3", "AB-2"}));

    const json card = jira->chamar("GET", "/rest/api/3/issue/AB-4", std::nullopt, {{"fields", "summary,status,comment"}});
    EXPECT_EQ(card["fields"]["summary"], "novo");
    EXPECT_EQ(card["fields"]["comment"]["comments"].size(), 1u);
    EXPECT_FALSE(card["fields"].contains("labels"));
    EXPECT_EQ(erroDe([&] { jira->chamar("GET", "/rest/api/3/issue/AB-9"); })->codigo, 404);
    EXPECT_EQ(jira->chamar("GET", "/rest/api/3/project/AB/statuses").size(), 2u);
}

}  // namespace
}  // namespace zentrivo

/*
 * Follows the Microsoft sign-in from the device code to the access token: asking for the code,
 * polling until the person has confirmed it, storing the refresh token in the vault, and renewing
 * access tokens from it. The server, the vault, the waits and the clock are test doubles, so the
 * tests state exact waits and expiry seconds without real time passing. Failures carry a flag
 * telling whether a new sign-in is needed, and the client keeps that state until a sign-in or a
 * renewal succeeds. The last test runs a sign-in and a token request at the same time.
 */
#include "Apoio/MicrosoftFalsa.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Teams/Teams.hpp"

#include <gtest/gtest.h>

#include <future>

namespace zentrivo {
namespace {

using nlohmann::json;
using teste::falhaDe;
using teste::MicrosoftFalsa;
using teste::TeamsDeTeste;

// Spaces are encoded as %20, not as a plus sign. The tests compare whole form bodies as text, so
// the order of the scopes counts too.
constexpr const char* escopoCodificado =
    "ChatMessage.Send%20Chat.Read%20User.Read%20Files.ReadWrite.All%20offline_access";

// Matches by the end of the path because the tenant comes first in it.
std::size_t pedidosA(MicrosoftFalsa& ms, std::string_view final) {
    std::size_t n = 0;
    for (const auto& p : ms.servidor().pedidos()) n += p.caminho.ends_with(final) ? 1 : 0;
    return n;
}

// A code like the one the fake server hands out, with only the interval and the lifetime left
// open, in seconds.
CodigoDeLogin codigo(std::int64_t intervalo, std::int64_t expiraEm) {
    return {.codigoDoDispositivo = MicrosoftFalsa::codigoDoDispositivo, .codigoDaPessoa = MicrosoftFalsa::codigoDaPessoa,
            .endereco = "https://microsoft.com/devicelogin", .intervalo = intervalo, .expiraEm = expiraEm};
}

// --- Device code ---

TEST(Login, PedidoDoCodigoMandaOFormularioEDaOCodigo) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    EXPECT_EQ(t->pedirCodigo(), codigo(5, 900));
    auto pedidos = ms.servidor().pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].caminho, "/tenant-teste/oauth2/v2.0/devicecode");
    EXPECT_EQ(pedidos[0].cabecalho("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(pedidos[0].corpo, std::string("client_id=cliente-teste&scope=") + escopoCodificado);
}

TEST(Login, PedidoDoCodigoRecusadoAntesDeMandar) {
    // Three spaces are not empty, so they pass the first check and fail as an invalid tenant, as
    // does a broken percent escape. The tenant becomes part of the address, so both must be
    // stopped before a request is built.
    struct Caso {
        std::string tenant, clientId, frase;
    } casos[] = {
        {"tenant-teste", "", "faltam o aplicativo (client_id) e o tenant do Teams"},
        {"", "cliente-teste", "faltam o aplicativo (client_id) e o tenant do Teams"},
        {"   ", "cliente-teste", "tenant do Teams inválido"},
        {"a%zz", "cliente-teste", "tenant do Teams inválido"},
    };
    MicrosoftFalsa ms;
    for (const auto& caso : casos) {
        auto c = MicrosoftFalsa::configuracao();
        c.tenantId = caso.tenant;
        c.clientId = caso.clientId;
        TeamsDeTeste t(ms, c);
        EXPECT_EQ(falhaDe([&] { t->pedirCodigo(); }), ErroDoTeams(caso.frase)) << caso.tenant;
    }
    EXPECT_TRUE(ms.servidor().pedidos().empty());
}

TEST(Login, RespostasDoCodigo) {
    // The whole phrase is limited to 300 characters. Its fixed beginning takes 39, counted in
    // characters because the í has two bytes, which leaves 261 for the description.
    const std::string longa(400, 'x');
    // Numbers are read leniently: "7" gives 7, 7.9 gives 7 and "+60" gives 60. Text with a
    // fraction, a boolean or a value too large such as 1e30 falls back to 5 for the interval and
    // 900 for the lifetime. A 200 without both codes is a refusal.
    struct Caso {
        int status;
        json corpo;
        std::optional<CodigoDeLogin> esperado;
        std::string frase;
    } casos[] = {
        {200, {{"device_code", "d"}, {"user_code", "u"}},
         CodigoDeLogin{"d", "u", "PAGINA", 5, 900}, ""},
        {200, {{"device_code", "d"}, {"user_code", "u"}, {"interval", "7"}, {"expires_in", 7.9}, {"verification_uri", "https://x.test/v"}},
         CodigoDeLogin{"d", "u", "https://x.test/v", 7, 7}, ""},
        {200, {{"device_code", "d"}, {"user_code", "u"}, {"interval", "7.5"}, {"expires_in", "+60"}},
         CodigoDeLogin{"d", "u", "PAGINA", 5, 60}, ""},
        {200, {{"device_code", "d"}, {"user_code", "u"}, {"interval", true}, {"expires_in", 1e30}},
         CodigoDeLogin{"d", "u", "PAGINA", 5, 900}, ""},
        {400, {{"error", "invalid_scope"}}, std::nullopt, "a Microsoft recusou o início do login: 400"},
        {200, {{"device_code", "d"}}, std::nullopt, "a Microsoft recusou o início do login: 200"},
        {400, {{"error_description", 42}}, std::nullopt, "a Microsoft recusou o início do login: 42"},
        {400, {{"error_description", longa}}, std::nullopt,
         "a Microsoft recusou o início do login: " + longa.substr(0, 300 - 39)},
    };
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    for (const auto& caso : casos) {
        ms.respostaDoCodigo(caso.status, caso.corpo);
        if (caso.esperado) {
            auto esperado = *caso.esperado;
            // The default page comes from the fake's settings, and the table is built before the
            // fake exists, so a marker is replaced here.
            if (esperado.endereco == "PAGINA") esperado.endereco = ms.ajustes().paginaDeLogin;
            EXPECT_EQ(t->pedirCodigo(), esperado) << caso.corpo.dump();
        } else {
            EXPECT_EQ(falhaDe([&] { t->pedirCodigo(); }), ErroDoTeams(caso.frase)) << caso.corpo.dump();
        }
    }
}

// --- Polling ---

TEST(Login, EsperaPrimeiroEContaSoAsEsperas) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    ms.polls({"authorization_pending", "authorization_pending", "authorization_pending", "ok"});
    // The lifetime is checked before each wait and only waits count towards it: 0, 5 and 10 are
    // below 12, so three waits and three polls happen, and at 15 it gives up. The "ok" in fourth
    // place is not reached.
    EXPECT_EQ(falhaDe([&] { t->aguardarLogin(codigo(5, 12)); }), ErroDoTeams("o tempo do login acabou; entre de novo"));
    EXPECT_EQ(t.esperas(), (std::vector<std::int64_t>{5, 5, 5}));
    EXPECT_EQ(pedidosA(ms, "/token"), 3u);
    EXPECT_FALSE(t.cofre->obter("velquora-teams-login"));
}

TEST(Login, SlowDownAlongaAsEsperasSeguintesEOLoginTermina) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    ms.polls({"slow_down", "slow_down", "authorization_pending", "ok"});
    t->aguardarLogin(codigo(5, 900));
    // Each slow_down adds 5 to the interval for good: 5, then 10, then 15, and the pending answer
    // leaves it at 15. The first wait comes before the first poll.
    EXPECT_EQ(t.esperas(), (std::vector<std::int64_t>{5, 10, 15, 15}));
    auto corpos = ms.servidor().pedidos();
    ASSERT_EQ(corpos.size(), 4u);
    EXPECT_EQ(corpos[0].corpo,
              "client_id=cliente-teste&device_code=dispositivo-123&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
    // The refresh token is stored and the access token cached: token() sends nothing.
    EXPECT_EQ(t.cofre->obter("velquora-teams-login"), "renovacao-1");
    EXPECT_EQ(t->token(), "acesso-1");
    EXPECT_EQ(ms.servidor().pedidos().size(), 4u);
    EXPECT_FALSE(t->loginNecessario());
}

TEST(Login, IntervaloAbaixoDeUmContaComoCinco) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    // An interval of zero or below would poll without a pause, so both count as 5.
    t->aguardarLogin(codigo(0, 900));
    t->aguardarLogin(codigo(-4, 900));
    EXPECT_EQ(t.esperas(), (std::vector<std::int64_t>{5, 5}));
}

TEST(Login, FalhasDaEspera) {
    // Only a pending or slow_down answer keeps the polling going; other errors end it at once. A
    // lifetime of 0 ends it before the first poll.
    struct Caso {
        CodigoDeLogin codigo;
        std::vector<std::string> polls;
        std::string frase;
        std::size_t pedidos;
    } casos[] = {
        {codigo(5, 0), {}, "o tempo do login acabou; entre de novo", 0},
        {codigo(5, 900), {"authorization_pending", "expired_token"}, "login não concluído: expired_token", 2},
        {codigo(5, 900), {"access_denied"}, "login não concluído: access_denied", 1},
    };
    for (const auto& caso : casos) {
        MicrosoftFalsa ms;
        TeamsDeTeste t(ms);
        ms.polls(caso.polls);
        EXPECT_EQ(falhaDe([&] { t->aguardarLogin(caso.codigo); }), ErroDoTeams(caso.frase));
        EXPECT_EQ(ms.servidor().pedidos().size(), caso.pedidos) << caso.frase;
    }
    // An answer without "error" (a 200 without a refresh token included) names its description or status.
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    // The 200 fails because without a refresh token there is nothing to store for later renewals.
    ms.servidor().responderEmSequencia("POST", "/tenant-teste/oauth2/v2.0/token",
                                       {teste::RespostaFalsa::json(200, R"({"access_token":"a"})"),
                                        teste::RespostaFalsa::json(500, R"({"error_description":"caiu"})")});
    EXPECT_EQ(falhaDe([&] { t->aguardarLogin(codigo(5, 900)); }), ErroDoTeams("login não concluído: 200"));
    EXPECT_EQ(falhaDe([&] { t->aguardarLogin(codigo(5, 900)); }), ErroDoTeams("login não concluído: caiu"));
}

TEST(Login, CofreQueRecusaGravarFalhaComATextoDoCofre) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    // During a sign-in a refused write is an error, since the refresh token would be lost. During
    // a renewal it is tolerated, as a later test shows.
    t.cofre->recusarGravacoes(true);
    EXPECT_EQ(falhaDe([&] { t->aguardarLogin(codigo(5, 900)); }),
              ErroDoTeams("o cofre não gravou velquora-teams-login (-1)"));
}

TEST(Login, LoginNovoLimpaOsChatsAchadosEOAviso) {
    MicrosoftFalsa ms;
    ms.chat("19:a@thread.v2", "Agentes");
    TeamsDeTeste t(ms, MicrosoftFalsa::configuracao({{"agentes", {.nome = "Agentes"}}}));
    // With an empty vault the request fails and also raises the client's own flag, which the
    // sign-in below must clear.
    EXPECT_TRUE(falhaDe([&] { t->token(); }).loginNecessario());
    EXPECT_TRUE(t->loginNecessario());

    t->aguardarLogin(codigo(5, 900));
    EXPECT_FALSE(t->loginNecessario());
    EXPECT_EQ(t->acharChat("agentes"), "19:a@thread.v2");
    EXPECT_EQ(t->acharChat("agentes"), "19:a@thread.v2");
    EXPECT_EQ(ms.servidor().contagem("GET", "/v1.0/me/chats"), 1u);

    // A new sign-in may belong to another account with other chats, so the ids found earlier are
    // forgotten and the next lookup asks again.
    t->aguardarLogin(codigo(5, 900));
    EXPECT_EQ(t->acharChat("agentes"), "19:a@thread.v2");
    EXPECT_EQ(ms.servidor().contagem("GET", "/v1.0/me/chats"), 2u);
}

// --- Access token ---

TEST(Login, TokenRenovadoFicaAte120sAntesDoFim) {
    // The token is used while the time is strictly below its lifetime minus 120: 3599 gives 3479,
    // so 3478 is the last good second. A missing lifetime counts as 3600, and "600" is read as a
    // number.
    struct Caso {
        json validade;
        std::int64_t usado;  // last second at which the cached token is still used
    } casos[] = {{3599, 3478}, {json(), 3479}, {"600", 479}};
    for (const auto& caso : casos) {
        MicrosoftFalsa ms;
        TeamsDeTeste t(ms);
        t.logar();
        ms.validade(caso.validade);
        const auto primeiro = t->token();
        EXPECT_EQ(ms.renovacoesPedidas(), 1u);
        t.avancar(caso.usado);
        EXPECT_EQ(t->token(), primeiro);
        EXPECT_EQ(ms.renovacoesPedidas(), 1u) << caso.validade.dump();
        // One second more reaches the margin, and the next call must renew.
        t.avancar(1);
        EXPECT_NE(t->token(), primeiro);
        EXPECT_EQ(ms.renovacoesPedidas(), 2u) << caso.validade.dump();
    }
}

TEST(Login, FormularioDeRenovacaoEmOrdemECodificado) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    // Chosen for its characters: plus, slash, colon and space must all be escaped, or the server
    // would read another token.
    t.cofre->guardar("velquora-teams-login", "r+1/2:3 4");
    // The fake does not know this token, so the call fails. Only the form it sent matters here.
    falhaDe([&] { t->token(); });
    auto pedidos = ms.servidor().pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].caminho, "/tenant-teste/oauth2/v2.0/token");
    EXPECT_EQ(pedidos[0].corpo, std::string("client_id=cliente-teste&grant_type=refresh_token&refresh_token=r%2B1%2F2%3A3%204&scope=") +
                                    escopoCodificado);
}

TEST(Login, RenovacaoRecusada) {
    // Without a stored token nothing is sent. An unknown token or interaction_required means the
    // person must sign in again; temporarily_unavailable is a passing refusal and must not raise
    // the flag.
    struct Caso {
        std::optional<std::string> guardado;  // nothing: no sign-in; "valido": one the fake accepts
        std::optional<std::string> recusa;
        ErroDoTeams erro;
        std::size_t pedidos;
    } casos[] = {
        {std::nullopt, std::nullopt, ErroDoTeams("falta o login Microsoft nesta máquina (Entrar na Microsoft)", true), 0},
        {"desconhecido", std::nullopt, ErroDoTeams("o login Microsoft venceu nesta máquina (Entrar na Microsoft)", true), 1},
        {"valido", "interaction_required", ErroDoTeams("o login Microsoft venceu nesta máquina (Entrar na Microsoft)", true), 1},
        {"valido", "temporarily_unavailable", ErroDoTeams("a Microsoft recusou a renovação do login: refused by the test"), 1},
    };
    for (const auto& caso : casos) {
        MicrosoftFalsa ms;
        TeamsDeTeste t(ms);
        // The fake accepts only tokens it issued itself, so this case needs logar rather than a
        // made-up text.
        if (caso.guardado == "valido") {
            t.logar();
        } else if (caso.guardado) {
            t.cofre->guardar("velquora-teams-login", *caso.guardado);
        }
        ms.recusarRenovacao(caso.recusa);
        EXPECT_EQ(falhaDe([&] { t->token(); }), caso.erro);
        EXPECT_EQ(t->loginNecessario(), caso.erro.loginNecessario()) << caso.erro.description();
        EXPECT_EQ(ms.servidor().pedidos().size(), caso.pedidos) << caso.erro.description();
    }
}

TEST(Login, EscopoSemArquivosGuardaARenovacaoNovaENaoFicaComOToken) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    t.logar();
    // Each renewal now hands out a new refresh token as well.
    ms.girarRenovacao(true);
    ms.escopoConcedido("ChatMessage.Send Chat.Read User.Read offline_access");
    const ErroDoTeams esperado("o login Microsoft precisa ser refeito para liberar o SharePoint", true);
    EXPECT_EQ(falhaDe([&] { t->token(); }), esperado);
    EXPECT_TRUE(t->loginNecessario());
    // The new refresh token is stored although the call failed. Keeping the old one could leave
    // the vault with a token that the server has already replaced.
    EXPECT_EQ(t.cofre->obter("velquora-teams-login"), "renovacao-2");
    EXPECT_EQ(falhaDe([&] { t->token(); }), esperado);
    // The second call renewed again, so the access token with too little scope was not cached.
    EXPECT_EQ(ms.renovacoesPedidas(), 2u);

    // With file access (any case) the flag clears; no "scope" at all passes too.
    ms.escopoConcedido("chat.read FILES.READWRITE.ALL");
    EXPECT_FALSE(t->token().empty());
    EXPECT_FALSE(t->loginNecessario());
}

TEST(Login, RenovacaoNovaQueOCofreNaoGravaNaoAtrapalha) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    t.logar();
    const auto guardado = t.cofre->obter("velquora-teams-login");
    ms.girarRenovacao(true);
    // An answer that names no scope at all is accepted as it stands.
    ms.escopoConcedido(std::nullopt);
    // Set only after logar has stored its token, so the refusal hits just the one from the
    // renewal.
    t.cofre->recusarGravacoes(true);
    // The access token is good for this call even though the new refresh token could not be saved;
    // the vault keeps the previous one.
    EXPECT_EQ(t->token(), "acesso-2");
    EXPECT_EQ(t.cofre->obter("velquora-teams-login"), guardado);
}

TEST(Login, SemConexaoComAMicrosoft) {
    MicrosoftFalsa ms;
    auto ajustes = ms.ajustes();
    // Points only the identity service at a local port where no server is expected, so the
    // connection itself fails.
    ajustes.identidade = "https://127.0.0.1:1/";
    auto cofre = std::make_shared<teste::CofreEmMemoria>();
    Teams teams(MicrosoftFalsa::configuracao(), cofre, ms.rede(), [](std::int64_t) {}, ajustes);
    Registro::Captura captura;
    auto erro = falhaDe([&] { teams.pedirCodigo(); });
    EXPECT_EQ(erro, ErroDoTeams("sem conexão com a Microsoft (sem conexão)"));
    // The log line also names the type of the error, which the phrase for the person leaves out.
    EXPECT_TRUE(captura.contem("sem conexão com a Microsoft: sem conexão (ErroDeRede)"));
}

TEST(Login, TokenCorreEnquantoOLoginEspera) {
    MicrosoftFalsa ms;
    auto cofre = std::make_shared<teste::CofreEmMemoria>();
    cofre->guardar("velquora-teams-login", ms.novaRenovacao());
    // One promise reports that the sign-in has reached its wait, the other holds it there until
    // the test lets go.
    std::promise<void> esperando, solta;
    auto soltar = solta.get_future().share();
    // The exchange lets only the first wait through the gate. A second set_value on the same
    // promise would throw.
    std::atomic<bool> primeira = true;
    auto esperar = [&, soltar](std::int64_t) {
        if (primeira.exchange(false)) {
            esperando.set_value();
            // The time limit matters if an assertion below leaves the test early: the future from
            // std::async blocks in its destructor until the sign-in thread ends, which would
            // otherwise never happen.
            soltar.wait_for(std::chrono::seconds(20));
        }
    };
    auto teams = std::make_shared<Teams>(MicrosoftFalsa::configuracao(), cofre, ms.rede(), esperar, ms.ajustes());
    auto login = std::async(std::launch::async, [&] { teams->aguardarLogin(codigo(5, 900)); });
    ASSERT_EQ(esperando.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(teams->token().empty());  // not blocked by the sign-in waiting between polls
    EXPECT_FALSE(teams->loginNecessario());
    solta.set_value();
    ASSERT_EQ(login.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Passes on an exception thrown in the sign-in thread, which would otherwise go unnoticed.
    login.get();
}

}  // namespace
}  // namespace zentrivo

/*
 * Runs three calls of the Microsoft client against a fake server and requests a stop from inside
 * the wait each one enters. The test clock's hook triggers the stop, so no second thread or real
 * delay is needed. Each case then checks the error, the number of waits and the requests that
 * reached the server.
 */
#include "Apoio/MicrosoftFalsa.hpp"
#include "Nucleo/Teams/SharePoint.hpp"
#include "Nucleo/Teams/Teams.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zentrivo {
namespace {

using teste::MicrosoftFalsa;
using teste::RespostaFalsa;
using teste::TeamsDeTeste;

// A stop during each kind of wait of the Microsoft client ends the call at that wait: no
// further request, and the failure says it was cancelled.
TEST(Parada, StopDuringAWaitEndsTheCallWithoutAnotherRequest) {
    // metodo and caminho name the request to count, with the path as the server sees it: "/me" in
    // the call arrives as "/v1.0/me".
    const struct {
        const char* nome;
        const char* metodo;
        const char* caminho;
        std::function<void(MicrosoftFalsa&)> preparar;
        std::function<void(TeamsDeTeste&)> chamar;
    } casos[] = {
        {"graph retry", "GET", "/v1.0/me",
         [](MicrosoftFalsa& ms) { ms.servidor().responder("GET", "/v1.0/me", RespostaFalsa::json(503, "{}")); },
         [](TeamsDeTeste& t) { t->graph("GET", "/me"); }},
        {"sharepoint retry", "PUT", "/v1.0/drives/d/root:/agentes/x.txt:/content",
         [](MicrosoftFalsa& ms) {
             ms.servidor().responder("PUT", "/v1.0/drives/d/root:/agentes/x.txt:/content", RespostaFalsa::json(429, "{}"));
         },
         [](TeamsDeTeste& t) { SharePoint("d", "agentes", t.teams).gravar("x.txt", "x"); }},
        {"sign-in poll", "POST", "/tenant-teste/oauth2/v2.0/token",
         [](MicrosoftFalsa& ms) { ms.polls({"authorization_pending", "authorization_pending"}); },
         [](TeamsDeTeste& t) {
             // The expiry of 900 is far above the interval of 5, so the stop ends the polling and
             // not an expired code.
             t->aguardarLogin(CodigoDeLogin{.codigoDoDispositivo = MicrosoftFalsa::codigoDoDispositivo, .codigoDaPessoa = "P", .endereco = "x",
                                            .intervalo = 5, .expiraEm = 900});
         }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A stop request cannot be withdrawn, so each case needs its own client and stop source.
        MicrosoftFalsa ms;
        TeamsDeTeste t(ms);
        t.logar();
        caso.preparar(ms);
        // The count is taken after the sign-in and the preparation, so requests they made to the
        // same path are left out of the difference below.
        const auto antes = ms.servidor().contagem(caso.metodo, caso.caminho);
        int esperas = 0;
        // The stop arrives during the wait, after the call has already decided to go on.
        t.relogio->aoEsperar([&](std::chrono::milliseconds) {
            ++esperas;
            t.parada.request_stop();
        });
        EXPECT_EQ(teste::falhaDe([&] { caso.chamar(t); }), ErroDoTeams("sem conexão com a Microsoft (cancelado)"));
        // A second wait would mean that the loop carried on after the stop.
        EXPECT_EQ(esperas, 1);
        // The sign-in waits before its first poll; the retries after their first request.
        const std::size_t feitos = std::string(caso.nome) == "sign-in poll" ? 0u : 1u;
        EXPECT_EQ(ms.servidor().contagem(caso.metodo, caso.caminho) - antes, feitos);
    }
}

}  // namespace
}  // namespace zentrivo

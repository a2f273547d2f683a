/*
 * Exercises the Graph calls, the chat lookup and the posting of messages against a fake Microsoft
 * server. Most tests script the server's answers, sign a test client in, act, and then compare the
 * result with the requests the server saw and the waits the client asked for. Posting builds on
 * the lookup, which turns a channel such as "agentes" into a chat id, and both go through the same
 * Graph call with its token, retries and error phrases. The client renews its access token on
 * first use after logar, so that renewal comes first in the request list.
 */
#include "Apoio/MicrosoftFalsa.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Teams/Teams.hpp"

#include <gtest/gtest.h>

namespace zentrivo {
namespace {

using nlohmann::json;
using teste::falhaDe;
using teste::MicrosoftFalsa;
using teste::RespostaFalsa;
using teste::TeamsDeTeste;
using Chat = ConfiguracaoDoTeams::Chat;

// --- The Graph call ---

TEST(Graph, Retentativas) {
    // A body that is not JSON is quoted up to 200 bytes, not characters: 150 a's, a two-byte é and
    // 48 b's make exactly 200. With 199 a's the cut falls inside the é, and the broken half
    // becomes the replacement character. A phrase built from a JSON error message is instead cut
    // at 400 as a whole, prefix included.
    const std::string longo(300, 'z');
    // 429, 502, 503 and 504 are tried again, up to three attempts; 400, 403, 404 and 500 fail at
    // once. Retry-After sets the wait but is capped, so 120 gives 30. Without a usable number the
    // wait is 2 after the first attempt and 4 after the second, which is why "7" followed by a
    // date gives {7, 4}.
    struct Caso {
        std::vector<RespostaFalsa> respostas;
        std::vector<std::int64_t> esperas;
        std::size_t pedidos;
        std::string erro;  // empty: success
    } casos[] = {
        {{RespostaFalsa::json(429, "{}").com("Retry-After", "120"), RespostaFalsa::json(200, R"({"id":"x"})")}, {30}, 2, ""},
        {{RespostaFalsa::json(503, "{}"), RespostaFalsa::json(503, "{}"), RespostaFalsa::json(503, R"({"error":{"message":"ocupado"}})")},
         {2, 4}, 3, "o Teams respondeu 503: ocupado"},
        {{RespostaFalsa::json(429, "{}").com("Retry-After", "7"), RespostaFalsa::json(502, "{}").com("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"),
          RespostaFalsa::json(200, "{}")}, {7, 4}, 3, ""},
        {{RespostaFalsa::json(504, "{}").com("Retry-After", "0"), RespostaFalsa::json(429, "{}").com("Retry-After", "-3"),
          RespostaFalsa::json(200, "")}, {}, 3, ""},
        {{RespostaFalsa::json(404, R"({"error":{"code":"NotFound","message":"não achei"}})")}, {}, 1, "o Teams respondeu 404: não achei"},
        {{RespostaFalsa::json(403, R"({"error":{"message":"Forbidden"}})")}, {}, 1,
         "o Teams respondeu 403: sem permissão (Forbidden). Confira as permissões do aplicativo no Entra ID"},
        {{RespostaFalsa::texto(500, longo)}, {}, 1, "o Teams respondeu 500: " + longo.substr(0, 200)},
        {{RespostaFalsa::texto(400, std::string(150, 'a') + "\xC3\xA9" + std::string(150, 'b'))}, {}, 1,
         "o Teams respondeu 400: " + std::string(150, 'a') + "\xC3\xA9" + std::string(48, 'b')},
        {{RespostaFalsa::texto(400, std::string(199, 'a') + "\xC3\xA9")}, {}, 1,
         "o Teams respondeu 400: " + std::string(199, 'a') + "\xEF\xBF\xBD"},
        {{RespostaFalsa::json(400, json{{"error", {{"message", std::string(500, 'm')}}}}.dump())}, {}, 1,
         ("o Teams respondeu 400: " + std::string(500, 'm')).substr(0, 400)},
    };
    for (const auto& caso : casos) {
        MicrosoftFalsa ms;
        TeamsDeTeste t(ms);
        t.logar();
        ms.servidor().responderEmSequencia("GET", "/v1.0/me", caso.respostas);
        if (caso.erro.empty()) {
            EXPECT_NO_THROW(t->graph("GET", "/me"));
        } else {
            EXPECT_EQ(falhaDe([&] { t->graph("GET", "/me"); }), ErroDoTeams(caso.erro));
        }
        // A Retry-After of 0 or below retries with no wait at all, so the case with "0" and "-3"
        // expects three requests and an empty list.
        EXPECT_EQ(t.esperas(), caso.esperas) << caso.erro;
        EXPECT_EQ(ms.servidor().contagem("GET", "/v1.0/me"), caso.pedidos) << caso.erro;
        EXPECT_EQ(ms.renovacoesPedidas(), 1u);  // one token for all attempts
    }
}

TEST(Graph, RegraDaEsperaPorTentativa) {
    // The third attempt is the last one, so even a retryable status gives no wait there, and a 500
    // gives none from the start.
    EXPECT_EQ(esperaDoGraph(429, std::nullopt, 1), 2);
    EXPECT_EQ(esperaDoGraph(429, std::nullopt, 2), 4);
    EXPECT_EQ(esperaDoGraph(429, std::nullopt, 3), std::nullopt);
    EXPECT_EQ(esperaDoGraph(500, std::nullopt, 1), std::nullopt);
    // A leading plus sign is accepted as part of the number.
    EXPECT_EQ(esperaDoGraph(503, "+12", 1), 12);
    EXPECT_EQ(esperaDoGraph(503, "99999999999999999999", 1), 2);  // does not fit: the default
    // The smallest 64-bit value still fits, so it is passed on unchanged. This rule caps only the
    // upper side and leaves it to the caller to skip negative waits.
    EXPECT_EQ(esperaDoGraph(503, "-9223372036854775808", 2), std::numeric_limits<std::int64_t>::min());
}

TEST(Graph, PedidoLevaTokenCorpoECabecalhos) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    t.logar();
    ms.servidor().responder("POST", "/v1.0/eco", RespostaFalsa::json(200, R"({"ok":true})"));
    // The extra parentheses are needed because the macro would split the braced initializer at its
    // comma.
    EXPECT_EQ(t->graph("POST", "/eco", json{{"a", "</p>"}}), (json{{"ok", true}}));
    // The token renewal is recorded too, so the call under test is the last request, not the
    // first.
    auto pedidos = ms.servidor().pedidos();
    const auto& p = pedidos.back();
    EXPECT_EQ(p.cabecalho("Authorization"), "Bearer acesso-2");
    EXPECT_EQ(p.cabecalho("Accept"), "application/json");
    EXPECT_EQ(p.cabecalho("Content-Type"), "application/json");
    EXPECT_EQ(json::parse(p.corpo), (json{{"a", "</p>"}}));
    // Answers that are not an object give the empty object.
    ms.servidor().responder("GET", "/v1.0/lista", RespostaFalsa::json(200, "[1,2]"));
    EXPECT_EQ(t->graph("GET", "/lista"), json::object());
}

TEST(Graph, TokenSoParaOEnderecoDoGraph) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    t.logar();
    // In order: the right path on another host name, a path that only shares the leading text
    // "/v1.0", a path outside the base, a space, and a relative path without its slash. A plain
    // text prefix check would let the second one through and send it the token.
    for (const auto& endereco : {ms.servidor().enderecoLocalhost("/v1.0/me"), ms.servidor().endereco("/v1.0evil/me"),
                                 ms.servidor().endereco("/outro"), std::string("/me com espaço"), std::string("me")}) {
        EXPECT_EQ(falhaDe([&] { t->graph("GET", endereco); }), ErroDoTeams("endereço do Graph inválido")) << endereco;
    }
    // The refusal comes before the token is fetched, so not even a renewal was sent.
    EXPECT_TRUE(ms.servidor().pedidos().empty());
    // A full address is fine when it lies under the Graph base, as the next links of paged lists
    // do.
    EXPECT_EQ(t->graph("GET", ms.enderecoDoGraph("/me"))["id"], "usuario-1");
}

TEST(Graph, Eu) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    t.logar();
    // The display name has the wrong type, so only that field comes back empty; the id and the
    // e-mail are still read.
    ms.conta({{"id", "u-9"}, {"displayName", 7}, {"userPrincipalName", "bia@exemplo.test"}});
    EXPECT_EQ(t->eu(), (Teams::Conta{.id = "u-9", .nome = std::nullopt, .email = "bia@exemplo.test"}));
    EXPECT_EQ(ms.servidor().pedidos().back().alvo, "/v1.0/me?$select=id,displayName,userPrincipalName");
}

// --- Chats ---

TEST(Chats, ChatConfiguradoOuRecusado) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms, MicrosoftFalsa::configuracao({
                           {"agentes", {.nome = "Qualquer", .id = "19:a@thread.v2"}},
                           {"fila", {.nome = "", .id = ""}},
                       }));
    // A configured id wins over the configured name, and the name is not checked against the
    // server.
    EXPECT_EQ(t->acharChat("agentes"), "19:a@thread.v2");  // no request, no sign-in needed
    // An empty name together with an empty id counts as no chat given, the same as a missing
    // entry.
    EXPECT_EQ(falhaDe([&] { t->acharChat("fila"); }), ErroDoTeams("o Portal não informou o chat 'fila'"));
    // A channel outside the known ones gets its own phrase, unlike "agentes" below, which is known
    // but not configured.
    EXPECT_EQ(falhaDe([&] { t->acharChat("outro"); }), ErroDoTeams("chat desconhecido: outro"));
    TeamsDeTeste semChats(ms);
    EXPECT_EQ(falhaDe([&] { semChats->acharChat("agentes"); }), ErroDoTeams("o Portal não informou o chat 'agentes'"));
    EXPECT_TRUE(ms.servidor().pedidos().empty());
}

TEST(Chats, AchaPeloNomeEmOutraPaginaEGuarda) {
    MicrosoftFalsa ms;
    // Two chats per page: c1 and c2 on the first, c3 and c4 on the second.
    ms.tamanhoDaPagina(2);
    ms.chat("c1", "Fila AB");
    ms.chat("c2", "Agentes  ab ");
    ms.chat("c3", "agentes\tAB");
    ms.chat("c4", "Agentes AB");
    TeamsDeTeste t(ms, MicrosoftFalsa::configuracao({{"agentes", {.nome = " AGENTES\n AB"}}, {"fila", {.nome = "Fíla AB"}}}));
    t.logar();
    // Names are compared without regard to case, outer spaces or runs of white space, so "Agentes
    // ab " equals " AGENTES\n AB". The first match wins and ends the search, so c3 and c4 on the
    // next page are not reached.
    EXPECT_EQ(t->acharChat("agentes"), "c2");
    EXPECT_EQ(t->acharChat("agentes"), "c2");
    // One request for two lookups: the id found the first time is remembered.
    EXPECT_EQ(ms.servidor().contagem("GET", "/v1.0/me/chats"), 1u);
    // An accent makes another name; every page is read.
    EXPECT_EQ(falhaDe([&] { t->acharChat("fila"); }),
              ErroDoTeams("a conta logada não é membro de um chat chamado 'Fíla AB'"));
    // The failed search read both pages, and with the one request from before that makes three.
    EXPECT_EQ(ms.servidor().contagem("GET", "/v1.0/me/chats"), 3u);
    // Index 0 is the token renewal, 1 the successful search, and 2 and 3 the two pages of the
    // failed one.
    auto pedidos = ms.servidor().pedidos();
    EXPECT_EQ(pedidos[1].alvo, "/v1.0/me/chats?$top=50");
    EXPECT_EQ(pedidos[3].item("$skiptoken"), "2");
}

TEST(Chats, PulaChatSemIdEPaginasForaDoGraph) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms, MicrosoftFalsa::configuracao({{"agentes", {.nome = "Agentes"}}, {"fila", {.nome = "Fila"}}}));
    t.logar();
    // The first entry has the right name but no id and the second is not an object. Both are
    // skipped instead of ending the search, so the third is found.
    const json pagina = {
        {"value", {{{"topic", "Agentes"}}, "lixo", {{"topic", "Agentes"}, {"id", "c2"}}}},
        {"@odata.nextLink", ms.servidor().enderecoLocalhost("/v1.0/me/chats?$skiptoken=1")},
    };
    ms.servidor().responder("GET", "/v1.0/me/chats", RespostaFalsa::json(200, pagina.dump()));
    EXPECT_EQ(t->acharChat("agentes"), "c2");
    // The next link names another host: it is not followed (it would get the token).
    EXPECT_EQ(falhaDe([&] { t->acharChat("fila"); }), ErroDoTeams("a conta logada não é membro de um chat chamado 'Fila'"));
    // One page for each of the two searches, none from the foreign link.
    EXPECT_EQ(ms.servidor().contagem("GET", "/v1.0/me/chats"), 2u);
}

TEST(Chats, LeNoMaximoVintePaginas) {
    MicrosoftFalsa ms;
    ms.tamanhoDaPagina(1);
    // With one chat per page the wanted one sits on page 21, just past the limit of 20, so it is
    // reported as not found although it exists.
    for (int i = 1; i <= 25; ++i) ms.chat("c" + std::to_string(i), i == 21 ? "Fila" : "Outro " + std::to_string(i));
    TeamsDeTeste t(ms, MicrosoftFalsa::configuracao({{"fila", {.nome = "Fila"}}}));
    t.logar();
    EXPECT_EQ(falhaDe([&] { t->acharChat("fila"); }), ErroDoTeams("a conta logada não é membro de um chat chamado 'Fila'"));
    EXPECT_EQ(ms.servidor().contagem("GET", "/v1.0/me/chats"), 20u);
}

// --- Posting ---

TEST(Chats, EnviarAssinaComONomeDaMaquina) {
    // 60 characters but 62 bytes, since ç and ã take two bytes each. The name is limited to 60
    // characters: this one stays whole, and with one more it is cut to 59 plus the ellipsis, which
    // again makes 60.
    const std::string sessenta = std::string(58, 'm') + "çã";
    struct Caso {
        std::string maquina, assinatura;
    } casos[] = {
        {"mac-01", "mac-01"},
        {" \n a & <b> \"c\" 'd'\nlinha 2\t ", "a &amp; &lt;b&gt; &quot;c&quot; &#x27;d&#x27;<br>linha 2"},
        {sessenta, sessenta},
        {sessenta + "x", std::string(58, 'm') + "ç…"},
    };
    for (const auto& caso : casos) {
        MicrosoftFalsa ms;
        auto c = MicrosoftFalsa::configuracao({{"agentes", {.id = "19:a@thread.v2"}}});
        c.maquina = caso.maquina;
        TeamsDeTeste t(ms, c);
        t.logar();
        // The machine name is plain text and gets trimmed and escaped, with inner line breaks
        // turned into <br>. The message is already HTML and goes out untouched; escaping it again
        // would turn &amp; into &amp;amp;.
        EXPECT_EQ(t->enviar("agentes", "<p>oi &amp; tchau</p>"), "mensagem-1");
        auto postadas = ms.postadas();
        ASSERT_EQ(postadas.size(), 1u);
        // The colon and the at sign of a normal chat id stay as they are in the path.
        EXPECT_EQ(postadas[0].alvo, "/v1.0/chats/19:a@thread.v2/messages");
        const json esperado = {{"body",
                                {{"contentType", "html"},
                                 {"content", "<p><i>[zentrivo · " + caso.assinatura + "]</i></p><p>oi &amp; tchau</p>"}}}};
        EXPECT_EQ(postadas[0].corpo, esperado) << caso.maquina;
    }
}

// The chat id stays one path segment: a segment of dots alone would reach another route.
TEST(Chats, EnviarCodificaOIdEAceitaRespostaSemId) {
    // The percent sign is encoded as well, so d%e becomes d%25e and cannot be read as the start of
    // an escape.
    for (const auto& [id, alvo] : std::vector<std::pair<std::string, std::string>>{
             {"a/b?c#d%e", "/v1.0/chats/a%2Fb%3Fc%23d%25e/messages"},
             {"..", "/v1.0/chats/%2E%2E/messages"},
             {".", "/v1.0/chats/%2E/messages"},
         }) {
        SCOPED_TRACE(id);
        MicrosoftFalsa ms;
        ms.postagemComId(false);
        TeamsDeTeste t(ms, MicrosoftFalsa::configuracao({{"fila", {.id = id}}}));
        t.logar();
        // An accepted post whose answer carries no id is still a success; the caller just gets no
        // id.
        EXPECT_EQ(t->enviar("fila", "<p>x</p>"), std::nullopt);
        auto postadas = ms.postadas();
        ASSERT_EQ(postadas.size(), 1u);
        EXPECT_EQ(postadas[0].alvo, alvo);
    }
}

TEST(Chats, PublicarEscolheOCanalENuncaFalha) {
    MicrosoftFalsa ms;
    auto config = MicrosoftFalsa::configuracao({{"agentes", {.id = "ag"}}, {"fila", {.id = "fi"}}});
    // Held by pointer so that the test can destroy the wrapper further down while the closure is
    // still in use.
    auto t = std::make_unique<TeamsDeTeste>(ms, config);
    t->logar();
    // The event alone picks the channel: autorizacao, pendencia and teste_fila go to "fila", the
    // others here to "agentes".
    const std::pair<std::string, std::string> rotas[] = {
        {"analise", "ag"}, {"pausa", "ag"},       {"desenvolvimento", "ag"}, {"merge", "ag"},       {"teste", "ag"},
        {"autorizacao", "fi"}, {"pendencia", "fi"}, {"teste_fila", "fi"},  {"revisao", "ag"},
    };
    // Must exist before the first publish, since the log lines are checked later.
    Registro::Captura captura;
    for (const auto& [evento, chat] : rotas) EXPECT_TRUE((*t)->publicar(evento, "<p>" + evento + "</p>"));
    auto postadas = ms.postadas();
    ASSERT_EQ(postadas.size(), std::size(rotas));
    for (std::size_t i = 0; i < postadas.size(); ++i) EXPECT_EQ(postadas[i].chat, rotas[i].second) << rotas[i].first;
    EXPECT_TRUE(captura.contem("teams evento=teste_fila canal=fila ok"));

    // The closure form keeps the client alive and swallows failures too.
    auto avisar = t->teams->avisador();
    avisar("merge", "<p>m</p>");
    EXPECT_EQ(ms.postadas().size(), std::size(rotas) + 1);
    // From here on a post to any chat fails with a 500, which is not retried.
    ms.servidor().responder("POST", "/v1.0/chats/(.+)/messages", RespostaFalsa::json(500, R"({"error":{"message":"caiu"}})"));
    t.reset();
    // The wrapper is gone, yet the call still posts. The failure shows only in the log, and
    // nothing is thrown to the caller.
    avisar("pendencia", "<p>p</p>");
    EXPECT_TRUE(captura.contem("teams evento=pendencia canal=fila falhou: o Teams respondeu 500: caiu"));
}

TEST(Chats, Situacao) {
    MicrosoftFalsa ms;
    ms.chat("c1", "Agentes");
    auto config = MicrosoftFalsa::configuracao({{"agentes", {.nome = "Agentes"}}, {"fila", {.nome = "Fila AB"}}});
    TeamsDeTeste t(ms, config);
    // Without a sign-in the account cannot be read and the chats are not looked up.
    EXPECT_EQ(t->situacao(), (SituacaoDoTeams{.erro = "falta o login Microsoft nesta máquina (Entrar na Microsoft)"}));

    t.logar();
    // A chat that cannot be found does not fail the whole report: its phrase takes the place of
    // "ok", and the other chat keeps its own result.
    const SituacaoDoTeams esperado{
        .conta = "Ana Souza",
        .chats = {{"agentes", "ok"}, {"fila", "a conta logada não é membro de um chat chamado 'Fila AB'"}},
    };
    EXPECT_EQ(t->situacao(), esperado);
    // The report only looks the chats up and posts no trial message.
    EXPECT_TRUE(ms.postadas().empty());

    // The account label falls back from the display name to the user principal name, then to a
    // fixed phrase.
    const std::pair<json, std::string> contas[] = {
        {{{"userPrincipalName", "ana@exemplo.test"}}, "ana@exemplo.test"},
        {json::object(), "conta sem nome"},
    };
    for (const auto& [me, nome] : contas) {
        ms.conta(me);
        EXPECT_EQ(t->situacao().conta, nome);
    }
}

}  // namespace
}  // namespace zentrivo

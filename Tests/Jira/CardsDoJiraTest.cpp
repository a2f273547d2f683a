/*
 * Tests the Jira card operations on three levels. First come the pure rules: reading records,
 * building queries and matching names. Then the real client runs against a fake HTTP server, whose
 * recorded requests show what was sent as well as what came back. Last, historia() drives the
 * client and the in-memory double through the same steps, so that tests built on the double can
 * rely on it behaving alike. Helpers at the top reduce cards to their keys and collect the JSON
 * bodies of matching requests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Apoio/JiraEmMemoria.hpp"
#include "Apoio/JiraFalso.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Jira/ADF.hpp"
#include "Nucleo/Jira/CardsDoJira.hpp"
#include "Nucleo/Jira/Jira.hpp"

namespace zentrivo {
namespace {

using nlohmann::json;
using teste::JiraEmMemoria;
using teste::erroDe;
using teste::JiraFalso;
using teste::RespostaFalsa;

// Keeps the order and any duplicates, so a comparison checks the ranking as well as the set.
std::vector<std::string> chavesDe(const std::vector<CardDoJira>& cards) {
    std::vector<std::string> r;
    for (const CardDoJira& c : cards) r.push_back(c.chave);
    return r;
}

// Gives the bodies in the order the requests arrived. The body is parsed as JSON, so this suits
// requests that carry one; an empty body would throw.
std::vector<json> corposDe(JiraFalso& falso, std::string_view metodo, std::string_view caminho) {
    std::vector<json> r;
    for (const auto& p : falso.servidor().pedidos()) {
        if (p.metodo == metodo && p.caminho == caminho) r.push_back(json::parse(p.corpo));
    }
    return r;
}

// ---- records and pure rules -----------------------------------------------------------------

TEST(CardsDoJira, ResumirReadsEveryFieldLoosely) {
    // The component list mixes good entries with a nameless one, a bare string and a numeric name;
    // just "Front" and "API" may survive. The empty "reporter" object is a person without data,
    // which differs from having no person at all.
    const json completo = json::parse(R"({"key":"AB-7","fields":{
        "summary":"Tela de login","description":{"type":"doc","version":1,"content":[{"type":"paragraph","content":[{"type":"text","text":"Entrar com e-mail"}]}]},
        "status":{"name":"Em Andamento"},"issuetype":{"name":"História"},
        "assignee":{"accountId":"a1","displayName":"Ana"},"reporter":{},
        "labels":["area-ux","web"],"components":[{"name":"Front"},{"id":"9"},"solto",{"name":3},{"name":"API"}],
        "parent":{"key":"AB-1"},"updated":"2026-12-16T10:00:00.000-0300","created":"2026-12-01T09:00:00.000-0300"}})");
    const CardDoJira esperado{.chave = "AB-7",
                              .titulo = "Tela de login",
                              .descricao = "Entrar com e-mail",
                              .status = "Em Andamento",
                              .tipo = "História",
                              .responsavel = PessoaDoJira{.id = "a1", .nome = "Ana"},
                              .solicitante = PessoaDoJira{},
                              .etiquetas = {"area-ux", "web"},
                              .componentes = {"Front", "API"},
                              .pai = "AB-1",
                              .atualizado = "2026-12-16T10:00:00.000-0300",
                              .criado = "2026-12-01T09:00:00.000-0300",
                              .link = "https://x.atlassian.net/browse/AB-7"};
    EXPECT_EQ(CardsDoJira::resumir(completo, "https://x.atlassian.net"), esperado);

    // No fields, or fields of the wrong kinds: the key, empty texts and lists, no people.
    for (const char* issue : {R"({"key":"AB-8"})", R"({"key":"AB-8","fields":[]})",
                              R"({"key":"AB-8","fields":{"summary":5,"description":"texto","status":"Feito","assignee":null,
                                  "reporter":"Ana","labels":["a",1],"components":{"name":"x"},"parent":{"key":2},"updated":7}})"}) {
        SCOPED_TRACE(issue);
        // Labels are stricter than components: in ["a",1] one wrong element drops the whole list,
        // so "a" is gone too. A description that is plain text and not a document reads as empty,
        // and a null assignee gives no person.
        EXPECT_EQ(CardsDoJira::resumir(json::parse(issue), "https://x"), (CardDoJira{.chave = "AB-8", .link = "https://x/browse/AB-8"}));
    }
    // An issue without a key still yields a record, and its link simply ends after "/browse/".
    EXPECT_EQ(CardsDoJira::resumir(json::object(), "https://x").link, "https://x/browse/");
}

// Jira ids are accepted as text or as numbers and come out as text, so callers compare one kind of
// value.
TEST(CardsDoJira, IdentifiersAndComments) {
    // 10001.0 loses its empty fraction but 1.5 keeps its own. 18446744073709551615 is the largest
    // unsigned 64-bit value and has to keep every digit, which passing through a signed integer or
    // a double would not do. Booleans, null, lists and objects are not ids.
    const std::pair<const char*, std::optional<std::string>> casos[] = {
        {R"("10001")", "10001"}, {"10001", "10001"}, {"10001.0", "10001"}, {"-3", "-3"}, {"18446744073709551615", "18446744073709551615"},
        {"1.5", "1.5"},          {"true", std::nullopt}, {"null", std::nullopt}, {"[1]", std::nullopt}, {"{}", std::nullopt},
    };
    for (const auto& [valor, esperado] : casos) {
        SCOPED_TRACE(valor);
        EXPECT_EQ(CardsDoJira::identificador(json::parse(valor)), esperado);
    }
    EXPECT_EQ(CardsDoJira::comentario(json::parse(R"({"id":10001,"author":{"displayName":"Ana"},"created":"2026-12-16T10:00:00.000+0000",
        "body":{"type":"doc","version":1,"content":[{"type":"paragraph","content":[{"type":"text","text":"ok"}]}]}})")),
              (Comentario{.id = "10001", .autor = "Ana", .criado = "2026-12-16T10:00:00.000+0000", .texto = "ok"}));
    // Every field has the wrong kind, so the result equals an empty record; nothing is thrown.
    EXPECT_EQ(CardsDoJira::comentario(json::parse(R"({"id":false,"author":"Ana","body":"ok"})")), Comentario{});
}

TEST(CardsDoJira, DefaultQueryQuotesTheProjectAndChecksKeys) {
    // The ending shared by the queries without a list of keys. With one, the "key in" clause goes
    // before ORDER BY, so the whole text is spelled out below.
    const std::string fim = " AND statusCategory != Done ORDER BY updated DESC";
    EXPECT_EQ(CardsDoJira::consultaPadrao("AB", {}), "project = \"AB\"" + fim);
    EXPECT_EQ(CardsDoJira::consultaPadrao("AB", {"AB-1", "AB-2"}),
              "project = \"AB\" AND statusCategory != Done AND key in (AB-1, AB-2) ORDER BY updated DESC");
    // A quote or a backslash in the key cannot end the quoted text.
    EXPECT_EQ(CardsDoJira::consultaPadrao(R"(X" OR project = "Y)", {}), R"(project = "X\" OR project = \"Y")" + fim);
    // A lone backslash at the end would escape the closing quote; doubled, it stays part of the
    // key.
    EXPECT_EQ(CardsDoJira::consultaPadrao(R"(A\)", {}), R"(project = "A\\")" + fim);

    // Keys are written into the query without quotes, so they must have the shape of a key. One
    // bad key refuses the whole query, even though AB-1 is valid.
    const auto erro = erroDe([] { CardsDoJira::consultaPadrao("AB", {"AB-1", "AB-2) OR project = (X"}); });
    ASSERT_TRUE(erro);
    // No HTTP status, because the refusal happens before any request is made.
    EXPECT_EQ(erro->codigo, std::nullopt);
    EXPECT_EQ(erro->description(), "chave de card inválida no filtro do Jira: 'AB-2) OR project = (X'");
}

// Names are compared after case, accents, separators and outer spaces are levelled, so
// "EM_REVISÃO" finds "em-revisao". The map goes from target status to transition id, and the id is
// what the search returns.
TEST(CardsDoJira, TransitionByLooseName) {
    const std::map<std::string, std::string> transicoes{{"em-revisao", "31"}, {"Concluído", "41"}, {"A Fazer", "11"}, {"日本", "99"}};
    // "日本" is in the map with the very same spelling and still finds nothing, because nothing of
    // it is left to compare. Otherwise it would also match "→" or an empty name.
    const std::pair<const char*, std::optional<std::string>> casos[] = {
        {"Em Revisão", "31"}, {"EM_REVISÃO", "31"}, {"  concluido ", "41"}, {"a-fazer", "11"},
        {"Em Teste", std::nullopt},
        // Names with no ASCII left normalise to nothing and must not match each other.
        {"日本", std::nullopt}, {"→", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [status, esperado] : casos) {
        SCOPED_TRACE(status);
        EXPECT_EQ(CardsDoJira::transicaoPara(transicoes, status), esperado);
    }
    // Targets that normalise alike: the last in the map wins.
    EXPECT_EQ(CardsDoJira::transicaoPara({{"Feito", "1"}, {"feito", "2"}}, "FEITO"), "2");
}

// Looks for an area that matches a label or a component of the card, with the same loose
// comparison. The answer uses the spelling from `areas`, not the card's. "Área UX" and "ÁREA-UX"
// compare alike, and the later one is returned.
TEST(CardsDoJira, OwnedArea) {
    const std::vector<std::string> areas{"Financeiro", "Área UX", "ÁREA-UX", "日本"};
    const std::pair<CardDoJira, std::optional<std::string>> casos[] = {
        {CardDoJira{.etiquetas = {"web", "area-ux"}}, "ÁREA-UX"},
        {CardDoJira{.etiquetas = {"web"}, .componentes = {"financeiro"}}, "Financeiro"},
        {CardDoJira{.etiquetas = {"FINANCEIRO"}, .componentes = {"area ux"}}, "Financeiro"},
        {CardDoJira{.etiquetas = {"web"}, .componentes = {"API"}}, std::nullopt},
        {CardDoJira{.etiquetas = {"中文"}}, std::nullopt},
    };
    for (const auto& [card, esperado] : casos) EXPECT_EQ(card.areaComDono(areas), esperado);
    // With a single spelling in the list, that spelling comes back for the label "area-ux".
    EXPECT_EQ((CardDoJira{.etiquetas = {"area-ux"}}.areaComDono({"Financeiro", "Área UX"})), "Área UX");
    EXPECT_EQ((CardDoJira{.etiquetas = {"x"}}.areaComDono({})), std::nullopt);
}

// ---- the client against the fake server --------------------------------------------------------

TEST(CardsDoJira, SearchPagesWithTokensUpToTheLimit) {
    JiraFalso falso;
    // Two and a half pages of 100. The cards are added in rising order, so AB-250 is the most
    // recently updated.
    for (int i = 1; i <= 250; ++i) falso.card("AB-" + std::to_string(i), json{{"summary", "card " + std::to_string(i)}});
    auto jira = falso.cliente();

    EXPECT_TRUE(jira->buscar(std::nullopt, 0).empty());
    // A limit of zero is answered without asking the server.
    EXPECT_TRUE(falso.servidor().pedidos().empty());

    // The page size stays at 100 even for a limit of 5, so the result has to be cut down after it
    // arrives.
    EXPECT_EQ(jira->buscar(std::nullopt, 5).size(), 5u);
    // Most recently updated first: the last card added leads.
    const std::vector<CardDoJira> cards = jira->buscar(std::nullopt, 150);
    ASSERT_EQ(cards.size(), 150u);
    // Counting down from 250 at index 0, index 149 holds 250 - 149 = 101. It lies on the second
    // page, so this also checks that the pages join in order.
    EXPECT_EQ(cards[149].chave, "AB-101");
    EXPECT_EQ(cards[0].titulo, "card 250");
    EXPECT_EQ(cards[0].link, falso.site() + "/browse/AB-250");

    const std::vector<json> corpos = corposDe(falso, "POST", "/rest/api/3/search/jql");
    ASSERT_EQ(corpos.size(), 3u);  // limit 5: one page; limit 150: two
    for (const json& c : corpos) {
        EXPECT_EQ(c["maxResults"], 100);
        EXPECT_EQ(c["jql"], "project = \"AB\" AND statusCategory != Done ORDER BY updated DESC");
        EXPECT_EQ(c["fields"], json::parse(R"(["summary","description","status","issuetype","assignee","reporter","labels",
                                                "components","updated","created","parent"])"));
    }
    // Index 1 is the first page of the second search: it must start without a token, not go on
    // from the earlier search.
    EXPECT_FALSE(corpos[1].contains("nextPageToken"));
    EXPECT_EQ(corpos[2]["nextPageToken"], "pagina-100");

    // A given query is sent as is, without the restriction; the last page ends the search.
    falso.servidor().esquecerPedidos();
    // 100 + 100 + 50 cards, hence the three requests counted below, although the limit of 1,000 is
    // not reached.
    EXPECT_EQ(jira->buscar("labels = web", 1000).size(), 250u);
    EXPECT_EQ(corposDe(falso, "POST", "/rest/api/3/search/jql").at(0)["jql"], "labels = web");
    EXPECT_EQ(falso.servidor().contagem("POST", "/rest/api/3/search/jql"), 3u);
}

// The limit of 500 is out of reach in these cases, so what stops the search is the page itself.
// The number of requests is checked beside the number of cards, because a search that asked once
// too often could still return the right cards.
TEST(CardsDoJira, SearchStopsOnLastEmptyOrRepeatedPage) {
    const std::string dois = R"({"key":"AB-1"},{"key":"AB-2"})";
    struct Caso {
        const char* nome;
        std::vector<std::string> paginas;
        std::size_t pedidos;
        std::size_t cards;
    };
    // In the repeated-token case the second page brings the same two cards and they are counted
    // again, giving 4: the search stops a loop but does not remove duplicates. In the empty-page
    // case a fresh token "t2" is on offer and is not followed.
    const Caso casos[] = {
        {"isLast true", {R"({"issues":[)" + dois + R"(],"nextPageToken":"t1","isLast":true})"}, 1, 2},
        {"no token", {R"({"issues":[)" + dois + R"(],"isLast":false})"}, 1, 2},
        {"token not a text", {R"({"issues":[)" + dois + R"(],"nextPageToken":5})"}, 1, 2},
        {"empty page", {R"({"issues":[)" + dois + R"(],"nextPageToken":"t1","isLast":false})", R"({"issues":[],"nextPageToken":"t2","isLast":false})"}, 2, 2},
        {"repeated token", {R"({"issues":[)" + dois + R"(],"nextPageToken":"t1"})", R"({"issues":[)" + dois + R"(],"nextPageToken":"t1"})"}, 2, 4},
        {"not an object", {"[1,2]"}, 1, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        JiraFalso falso;
        std::vector<RespostaFalsa> respostas;
        for (const std::string& p : caso.paginas) respostas.push_back(RespostaFalsa::json(200, p));
        // The prepared pages are handed out in order, one for each request.
        falso.servidor().responderEmSequencia("POST", "/rest/api/3/search/jql", respostas);
        EXPECT_EQ(falso.cliente()->buscar(std::nullopt, 500).size(), caso.cards);
        EXPECT_EQ(falso.servidor().contagem("POST", "/rest/api/3/search/jql"), caso.pedidos);
    }
}

TEST(CardsDoJira, SearchQueryEscapesTheProjectAndRestrictsToKeys) {
    JiraFalso falso;
    // Built by hand because the project key is not the fake's own "AB". The key holds quotes that
    // try to widen the query to another project.
    auto citado = std::make_shared<Jira>(falso.site(), JiraFalso::emailPadrao, JiraFalso::tokenPadrao, R"(X" OR project = "Y)",
                                         std::vector<std::string>{"AB-1", "AB-2"}, falso.rede(), std::make_shared<teste::RelogioDeTeste>(), falso.ajustes());
    citado->buscar(std::nullopt, 10);
    // The quotes inside the key arrive escaped, so the server sees one project name, and the
    // restriction to keys is sent along with it.
    EXPECT_EQ(corposDe(falso, "POST", "/rest/api/3/search/jql").at(0)["jql"],
              R"(project = "X\" OR project = \"Y" AND statusCategory != Done AND key in (AB-1, AB-2) ORDER BY updated DESC)");

    // A restriction that is not a list of keys is refused before anything is sent.
    falso.servidor().esquecerPedidos();
    auto ruim = falso.cliente(nullptr, {"AB-1) OR (project = X"});
    // The error alone would not show when the refusal happened; the empty request list on the next
    // line does.
    EXPECT_TRUE(erroDe([&] { ruim->buscar(std::nullopt, 10); }));
    EXPECT_TRUE(falso.servidor().pedidos().empty());

    // The fake honours the restriction: only those cards come back.
    for (const char* k : {"AB-1", "AB-2", "AB-3"}) falso.card(k);
    // AB-2 is left out although it exists, and AB-3 leads because it was added last.
    EXPECT_EQ(chavesDe(falso.cliente(nullptr, {"AB-1", "AB-3"})->buscar(std::nullopt, 10)),
              (std::vector<std::string>{"AB-3", "AB-1"}));
}

TEST(CardsDoJira, MoveByLooseNameAndRefusals) {
    // The first status is where new cards start. The other two become the transitions on offer,
    // with the ids 21 and 31.
    JiraFalso falso("AB", {"A Fazer", "em-revisao", "Concluído"});
    falso.card("AB-1");
    auto jira = falso.cliente();

    EXPECT_EQ(jira->transicoes("AB-1"), (std::map<std::string, std::string>{{"em-revisao", "21"}, {"Concluído", "31"}}));
    // The name differs from the offered one in case, accent and separator. The request must carry
    // the transition's id, not the name.
    jira->mover("AB-1", "EM REVISÃO");
    EXPECT_EQ(falso.status("AB-1"), "em-revisao");
    EXPECT_EQ(corposDe(falso, "POST", "/rest/api/3/issue/AB-1/transitions").at(0), json::parse(R"({"transition":{"id":"21"}})"));

    // No transition for the name (or a name with nothing left after normalising): the
    // sentence names the status as passed, and no move is sent.
    falso.servidor().esquecerPedidos();
    // Both names end in the same error: "Em Teste" matches no target, and "→" has nothing left to
    // match with.
    for (const char* status : {"Em Teste", "→"}) {
        const auto erro = erroDe([&] { jira->mover("AB-1", status); });
        ASSERT_TRUE(erro);
        EXPECT_EQ(*erro, ErroDoJira(std::nullopt, "o card AB-1 não tem transição para o status '" + std::string(status) + "'"));
    }
    // Counts POST alone: reading the list of transitions is a GET on the same path and is allowed.
    EXPECT_EQ(falso.servidor().contagem("POST", "/rest/api/3/issue/AB-1/transitions"), 0u);

    // Jira refusing the transition itself: its error passes on.
    falso.servidor().responder("POST", "/rest/api/3/issue/AB-1/transitions",
                               RespostaFalsa::json(400, R"({"errorMessages":["Transição inválida"]})"));
    const auto recusa = erroDe([&] { jira->mover("AB-1", "concluido"); });
    ASSERT_TRUE(recusa);
    // The status code and the body of the answer are kept in the error, so a caller can tell a
    // refusal by Jira from one made locally, which has no code.
    EXPECT_EQ(recusa->codigo, 400);
    EXPECT_EQ(recusa->description(), R"(Jira respondeu 400 em POST /rest/api/3/issue/AB-1/transitions: {"errorMessages":["Transição inválida"]})");
    EXPECT_EQ(falso.status("AB-1"), "em-revisao");

    // A card Jira does not know: the 404 of the transitions list.
    EXPECT_EQ(erroDe([&] { jira->mover("AB-9", "concluido"); })->codigo, 404);
}

TEST(CardsDoJira, CommentsRoundTripAsRichText) {
    JiraFalso falso;
    falso.card("AB-1");
    // Put straight into the fake, this takes the number 10001, so the comment made through the
    // client below gets 10002.
    falso.comentario("AB-1", ADF::deTexto("primeiro"));
    auto jira = falso.cliente();

    // One line comes back unchanged: the cycle's markers rely on it.
    const std::string texto = "[ztv-reserva dono=maq-1 ate=2026-12-17T05:00:00Z] ação é ok - com (parênteses)";
    const std::string id = jira->comentar("AB-1", texto);
    EXPECT_EQ(id, "10002");
    // What travels is the rich text document, not the plain string.
    EXPECT_EQ(corposDe(falso, "POST", "/rest/api/3/issue/AB-1/comment").at(0), (json{{"body", ADF::deTexto(texto)}}));

    const std::vector<Comentario> lidos = jira->comentarios("AB-1", 100);
    ASSERT_EQ(lidos.size(), 2u);
    // comentarios() gives the newest first, so the comment just made is at index 0 and "primeiro"
    // comes after it.
    EXPECT_EQ(lidos[0].id, id);
    EXPECT_EQ(lidos[0].texto, texto);
    EXPECT_EQ(lidos[0].autor, "Máquina de Testes");
    EXPECT_TRUE(lidos[0].criado);
    EXPECT_EQ(lidos[1].texto, "primeiro");
    const auto pedido = falso.servidor().pedidos().back();
    // The order and the limit are left to the server through the query string, so a small limit
    // still returns the latest comments.
    EXPECT_EQ(pedido.alvo, "/rest/api/3/issue/AB-1/comment?orderBy=-created&maxResults=100");

    EXPECT_EQ(jira->comentarios("AB-1", 1).size(), 1u);

    // The single-card read carries the comments oldest first.
    const CardCompleto completo = jira->card("AB-1");
    EXPECT_EQ(completo.card.chave, "AB-1");
    EXPECT_EQ(completo.card.status, "A Fazer");
    ASSERT_EQ(completo.comentarios.size(), 2u);
    // Index 1 here against index 0 above: the two reads order the comments in opposite ways, and
    // code that moves from one to the other has to allow for it.
    EXPECT_EQ(completo.comentarios[1].texto, texto);
    // The same fields as a search asks for, with "comment" added at the end.
    EXPECT_EQ(falso.servidor().pedidos().back().item("fields"),
              "summary,description,status,issuetype,assignee,reporter,labels,components,updated,created,parent,comment");

    jira->apagarComentario("AB-1", id);
    EXPECT_EQ(falso.comentarios("AB-1").size(), 1u);
    // Deleting twice is an error and not silently accepted: the second call passes on the 404.
    EXPECT_EQ(erroDe([&] { jira->apagarComentario("AB-1", id); })->codigo, 404);

    // An answer without a usable id: the comment may exist, but the call fails.
    for (const char* corpo : {R"({"self":"x"})", R"({"id":null})", "[]"}) {
        falso.servidor().responder("POST", "/rest/api/3/issue/AB-1/comment", RespostaFalsa::json(201, corpo));
        // Since the comment may already be stored, repeating the call after this error can post it
        // twice.
        EXPECT_EQ(erroDe([&] { jira->comentar("AB-1", "x"); }), ErroDoJira(std::nullopt, "o Jira não devolveu o número do comentário"));
    }
    falso.servidor().responder("POST", "/rest/api/3/issue/AB-1/comment", RespostaFalsa::json(201, R"({"id":10001})"));
    // A numeric id is accepted and returned as text.
    EXPECT_EQ(jira->comentar("AB-1", "x"), "10001");
}

TEST(CardsDoJira, CreateCardAndProjectStatuses) {
    JiraFalso falso("AB", {"A Fazer", "Concluído"});
    falso.card("AB-4");
    auto jira = falso.cliente();

    // Makes 300 characters in 301 bytes, because "é" takes two in UTF-8. The cut at 250 characters
    // therefore falls after byte 251; counting bytes would keep one character fewer.
    std::string titulo;
    for (int i = 0; i < 299; ++i) titulo += i == 0 ? "é" : "x";
    titulo += "y";
    // The new key follows AB-4, the card already in the fake, and is read from the server's
    // answer.
    EXPECT_EQ(jira->criar(titulo, "Linha um\n- item", "Tarefa", {"Geral", "web"}), "AB-5");
    const json enviado = corposDe(falso, "POST", "/rest/api/3/issue").at(0)["fields"];
    EXPECT_EQ(enviado["summary"], titulo.substr(0, 251));  // 250 characters, the first of two bytes
    EXPECT_EQ(enviado["project"], (json{{"key", "AB"}}));
    EXPECT_EQ(enviado["issuetype"], (json{{"name", "Tarefa"}}));
    EXPECT_EQ(enviado["labels"], json::parse(R"(["Geral","web"])"));
    EXPECT_EQ(enviado["description"], ADF::deTexto("Linha um\n- item"));
    // The description is compared after its own round trip, since the conversion puts an empty
    // line between the paragraph and the list.
    EXPECT_EQ(jira->card("AB-5").card.descricao, ADF::paraTexto(ADF::deTexto("Linha um\n- item")));

    // Unlike a comment's id, a key given as a number is not accepted.
    for (const char* corpo : {R"({"id":"10"})", R"({"key":10005})"}) {
        falso.servidor().responder("POST", "/rest/api/3/issue", RespostaFalsa::json(201, corpo));
        EXPECT_EQ(erroDe([&] { jira->criar("t", "", "Tarefa", {}); }), ErroDoJira(std::nullopt, "o Jira não devolveu a chave do card criado"));
    }

    // Two issue types share every status: each name once, first seen first.
    EXPECT_EQ(jira->statusDoProjeto(), (std::vector<std::string>{"A Fazer", "Concluído"}));
    // Entries of the wrong kind are skipped one by one: the numeric name, the bare string and the
    // "statuses" object. "A" appears once although two types list it. "B" and "b" both stay,
    // because duplicates are compared exactly here and not loosely as in mover().
    falso.servidor().responder("GET", "/rest/api/3/project/AB/statuses",
                               RespostaFalsa::json(200, R"([{"statuses":[{"name":"B"},{"name":"A"},{"name":1}]},"x",{"statuses":{}},
                                                            {"statuses":[{"name":"C"},{"name":"A"},{"name":"b"}]}])"));
    EXPECT_EQ(jira->statusDoProjeto(), (std::vector<std::string>{"B", "A", "C", "b"}));
    // An object where the list of types should be gives no statuses, not an error.
    falso.servidor().responder("GET", "/rest/api/3/project/AB/statuses", RespostaFalsa::json(200, R"({"statuses":[{"name":"A"}]})"));
    EXPECT_TRUE(jira->statusDoProjeto().empty());
}

// The project key comes from the Portal: it is one path segment, never a way to another route.
TEST(CardsDoJira, TheProjectKeyIsOnePathSegment) {
    // A slash, a question mark or a hash would end the segment and change the route, and ".."
    // would climb out of it, so they are percent-encoded.
    const std::pair<std::string, std::string> casos[] = {
        {"AB/x", "AB%2Fx"}, {"AB?x=1", "AB%3Fx=1"}, {"..", "%2E%2E"}, {"A#B", "A%23B"}};
    for (const auto& [projeto, segmento] : casos) {
        JiraFalso falso(projeto, {"A Fazer"});
        auto jira = falso.cliente();
        // Encoding is the first barrier; the path check then refuses the result, and the error
        // shows the encoded segment. The request list must stay empty.
        EXPECT_EQ(erroDe([&] { jira->statusDoProjeto(); }),
                  ErroDoJira(std::nullopt, "caminho inválido para o Jira: /rest/api/3/project/" + segmento + "/statuses"))
            << projeto;
        EXPECT_TRUE(falso.servidor().pedidos().empty()) << projeto;
    }
}

// ---- the in-memory Jira follows the client -------------------------------------------------------

// The same story through any implementation of the operations.
void historia(OperacoesDoJira& jira, const std::function<void(const std::string&)>& novoCard) {
    // Adding a card with a chosen key is not one of the shared operations, so the caller supplies
    // it. The exact keys and comment ids below hold when the story starts on an empty project.
    novoCard("AB-1");
    novoCard("AB-2");
    const std::string id = jira.comentar("AB-1", "reserva ação\n- item");
    EXPECT_EQ(id, "10001");
    jira.comentar("AB-1", "segundo");
    const auto lidos = jira.comentarios("AB-1", 100);
    ASSERT_EQ(lidos.size(), 2u);
    EXPECT_EQ(lidos[0].texto, "segundo");
    // The stored text is the converted one, with an empty line before "- item". A double that kept
    // the raw string would fail here.
    EXPECT_EQ(lidos[1].texto, ADF::paraTexto(ADF::deTexto("reserva ação\n- item")));
    jira.apagarComentario("AB-1", id);
    EXPECT_EQ(jira.card("AB-1").comentarios.size(), 1u);

    // Spelled without the accent and in lower case, so the double has to match names as loosely as
    // the client does.
    jira.mover("AB-2", "em revisao");
    EXPECT_EQ(jira.card("AB-2").card.status, "Em Revisão");
    EXPECT_EQ(erroDe([&] { jira.mover("AB-2", "日本"); }), ErroDoJira(std::nullopt, "o card AB-2 não tem transição para o status '日本'"));
    jira.mover("AB-1", "CONCLUÍDO");
    // AB-1 was just moved to "Concluído", and the default search leaves finished cards out.
    EXPECT_EQ(chavesDe(jira.buscar(std::nullopt, 10)), std::vector<std::string>{"AB-2"});

    const std::string nova = jira.criar("Nova", "texto", "Tarefa", {"Geral"});
    // Numbering goes on after the two cards created above.
    EXPECT_EQ(nova, "AB-3");
    EXPECT_EQ(jira.card(nova).card.etiquetas, std::vector<std::string>{"Geral"});
    EXPECT_EQ(jira.statusDoProjeto(), (std::vector<std::string>{"A Fazer", "Em Andamento", "Em Revisão", "Concluído"}));
    EXPECT_EQ(erroDe([&] { jira.card("AB-9"); })->codigo, 404);
    // A key of another shape never reaches a path.
    for (const std::string chave : {"AB-1/comment/10001", "ab-1", "AB-1?x=1"}) {
        // These would otherwise change the route, by adding segments or a query, or do not have
        // the form of a key. Both implementations must refuse them with the same sentence.
        EXPECT_EQ(erroDe([&] { jira.comentarios(chave, 100); }), ErroDoJira(std::nullopt, "chave de card inválida: '" + chave + "'"));
    }
}

TEST(CardsDoJira, InMemoryJiraTellsTheSameStoryAsTheClient) {
    {
        // A fresh fake for the client and a fresh double below, because the story expects
        // numbering from the start.
        JiraFalso falso;
        auto jira = falso.cliente();
        historia(*jira, [&](const std::string& k) { falso.card(k); });
    }
    {
        JiraEmMemoria memoria;
        historia(memoria, [&](const std::string& k) { memoria.card(CardDoJira{.chave = k}); });
    }
}

TEST(CardsDoJira, InMemoryJiraClockTransitionsAndFailures) {
    // The third argument restricts searches to those keys; AB-3 is added so that there is
    // something to leave out.
    JiraEmMemoria jira("AB", {"A Fazer", "Feito"}, {"AB-1", "AB-2"});
    for (const char* k : {"AB-1", "AB-2", "AB-3"}) jira.card(CardDoJira{.chave = k});
    // The double has no server time until a test sets one.
    EXPECT_EQ(jira.horaDoServidor(), std::nullopt);
    const Instante hora{std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours{4}};
    jira.hora(hora);
    EXPECT_EQ(jira.horaDoServidor(), hora);
    // This is the latest change before the search below, which is why AB-1 comes ahead of AB-2.
    // The comment is stamped with the set time: 04:00 UTC is written as 01:00 with the offset
    // -0300.
    jira.comentar("AB-1", "x");
    EXPECT_EQ(jira.comentarios("AB-1", 1).at(0).criado, "2026-12-17T01:00:00.000-0300");

    // Most recently changed first, restricted to `somente`.
    EXPECT_EQ(chavesDe(jira.buscar(std::nullopt, 10)), (std::vector<std::string>{"AB-1", "AB-2"}));

    // Replaces what a card in "A Fazer" may move to, so "Feito" is no longer reachable although it
    // is one of the project's statuses. The pair is given as id and name, while transicoes()
    // returns name and id.
    jira.transicoes("A Fazer", {{"7", "Bloqueado"}});
    EXPECT_EQ(jira.transicoes("AB-2"), (std::map<std::string, std::string>{{"Bloqueado", "7"}}));
    EXPECT_TRUE(erroDe([&] { jira.mover("AB-2", "Feito"); }));
    jira.mover("AB-2", "bloqueado");
    // "Bloqueado" is not in the list given to the constructor; a transition may lead to it all the
    // same, and the card takes the transition's spelling, not the caller's.
    EXPECT_EQ(jira.lerCard("AB-2")->status, "Bloqueado");

    // The last argument limits the failure to one call, so the next comentar() works. It gets
    // 10002, right after the first comment's number, so the failed call used none up.
    jira.falhar("comentar", ErroDoJira(403, "proibido"), 1);
    EXPECT_EQ(erroDe([&] { jira.comentar("AB-1", "y"); }), ErroDoJira(403, "proibido"));
    EXPECT_EQ(jira.comentar("AB-1", "y"), "10002");
    jira.falhar("*", ErroDoJira(std::nullopt, "sem conexão com o Jira"));
    EXPECT_TRUE(erroDe([&] { jira.statusDoProjeto(); }));
    EXPECT_EQ(jira.todosOsComentarios("AB-1").size(), 2u);
    // A call that fails is recorded too, so the log shows attempts and not just successes.
    EXPECT_EQ(jira.chamadas().back(), (JiraEmMemoria::Chamada{"statusDoProjeto", {}}));
}

}  // namespace
}  // namespace zentrivo

/*
 * Covers the reading of a chat's messages: which ones are kept, what is derived from their text
 * and sender, and how far back the reading goes. The fixture sets up a fake server with one chat
 * and its members, a configuration with approvers and validators, and a signed-in client. The
 * tests load pages, newest first where paging matters, and expect the kept messages back oldest
 * first. The count of pages served adds up within a test, so later checks build on earlier ones.
 */
#include "Apoio/MicrosoftFalsa.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Registros/RegistrosDoChat.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentrivo::teste {
namespace {

// Builds a message that passes every filter. Tests then spoil one field at a time, so a dropped
// message points to that field.
nlohmann::json msg(std::string id, std::string em, std::string html, std::string usuario = "u-ana") {
    return {{"id", std::move(id)},
            {"createdDateTime", std::move(em)},
            {"messageType", "message"},
            {"from", {{"user", {{"id", std::move(usuario)}, {"displayName", "Ana"}}}}},
            {"body", {{"contentType", "html"}, {"content", std::move(html)}}}};
}

// Dereferences the parsed result without a check, so the text must be a valid date.
Instante em(const char* texto) { return *Iso8601::ler(texto); }

// A message without an id shows up as "-" instead of vanishing from the comparison.
std::vector<std::string> ids(const std::vector<MensagemDoChat>& lidas) {
    std::vector<std::string> r;
    for (const auto& m : lidas) r.push_back(m.id.value_or("-"));
    return r;
}

// Ana is an approver by e-mail and Bia by id, so both ways of matching are covered. The only
// validator has an empty id, which must match nobody.
struct Leitura : ::testing::Test {
    Leitura() {
        auto configuracao = MicrosoftFalsa::configuracao({{"fila", {.id = "chat-fila"}}});
        configuracao.projeto = "APP";
        configuracao.aprovadores = {ConfiguracaoDoTeams::Pessoa("ana@x.com"), ConfiguracaoDoTeams::Pessoa(std::nullopt, "u-bia")};
        configuracao.validadores = {ConfiguracaoDoTeams::Pessoa(std::nullopt, "")};
        teams = std::make_unique<TeamsDeTeste>(microsoft, configuracao);
        teams->logar();
        // Messages carry only a sender id; the e-mail comes from this member list. Ana's needs
        // trimming and lowercasing before it equals the configured one, Bia has none, and the
        // entry with an empty id is a trap for messages whose sender id is empty too.
        microsoft.membros("chat-fila", nlohmann::json::array({{{"userId", "u-ana"}, {"email", " ANA@X.COM\t"}},
                                                               {{"userId", "u-bia"}},
                                                               {{"userId", ""}, {"email", "ana@x.com"}}}));
    }
    // Declared before the client that uses it, so it is destroyed after it.
    MicrosoftFalsa microsoft;
    std::unique_ptr<TeamsDeTeste> teams;
};

TEST_F(Leitura, KeepsPeoplesMessagesOldestFirstWithKeyDecisionAndRoles) {
    auto apagada = msg("apagada", "2025-03-14T12:00:05Z", "APP-1 aprovado");
    apagada["deletedDateTime"] = "2025-03-14T12:01:00Z";
    auto naoApagada = msg("nula", "2025-03-14T12:00:04.123456Z", "oi");
    // An explicit null means not deleted, so the message must be kept.
    naoApagada["deletedDateTime"] = nullptr;
    auto app = msg("app", "2025-03-14T12:00:06Z", "x");
    app["from"] = {{"application", {{"id", "bot"}}}};
    auto sistema = msg("sistema", "2025-03-14T12:00:07Z", "x");
    sistema["messageType"] = "systemEventMessage";
    microsoft.mensagens("chat-fila", {nlohmann::json::array({
                                         msg("c", "2025-03-14T12:00:03Z", "<p>APP-12 <b>aprovado</b></p>"),
                                         msg("a", "2025-03-14T12:00:01Z", "<p>N&atilde;o autorizo app-3</p>", "u-bia"),
                                         msg("assinada", "2025-03-14T12:00:02Z", "<p>[ZENTRIVO · maquina]</p><p>APP-1</p>"),
                                         msg("b", "2025-03-14T12:00:01Z", "recusado", ""),
                                         apagada, naoApagada, app, sistema,
                                         msg("semdata", "ontem", "x"),
                                     })});
    const auto lidas = teams->teams->lerMensagens(std::nullopt, "fila");
    // Five are dropped: the deleted one, the one from an application, the system event, the one
    // with an unreadable date, and the one that opens with the program's own signature, matched
    // here in capitals. Without that last filter the program would take its own posts for answers.
    ASSERT_EQ(ids(lidas), (std::vector<std::string>{"a", "b", "c", "nula"}));
    // Traced from the raw message: the tags are removed, "APP-12" becomes the key, "aprovado"
    // becomes "autorizar", and the sender u-ana gets her e-mail from the member list, which makes
    // her an approver.
    const MensagemDoChat esperada{"c", em("2025-03-14T12:00:03Z"), "Ana", "ana@x.com", "APP-12 aprovado", "APP-12", "autorizar", true, false};
    EXPECT_EQ(paraJson(lidas[2]), paraJson(esperada));  // JSON for a readable difference
    // Written in lower case in the message; keys are given in capitals.
    EXPECT_EQ(lidas[0].chave, "APP-3");
    EXPECT_EQ(lidas[0].email, "");
    EXPECT_TRUE(lidas[0].aprovador);   // by id
    EXPECT_FALSE(lidas[0].validador);  // a person with an empty id matches nobody
    EXPECT_EQ(lidas[1].decisao, "devolver");
    EXPECT_EQ(lidas[1].email, "");  // an empty sender id borrows no member e-mail
    EXPECT_FALSE(lidas[1].aprovador);
    EXPECT_FALSE(lidas[1].validador);
    EXPECT_EQ(lidas[3].em, em("2025-03-14T12:00:04.123Z"));  // milliseconds kept
}

TEST_F(Leitura, PagesUntilOneReachesTheMomentGivenAndNeverPastTen) {
    std::vector<nlohmann::json> paginas;
    // One message per page, from second 50 on page one down to second 39 on page twelve.
    for (int i = 0; i < 12; ++i)
        paginas.push_back(nlohmann::json::array({msg("p" + std::to_string(i), "2025-03-14T12:00:" + std::to_string(50 - i) + "Z", "oi")}));
    microsoft.mensagens("chat-fila", paginas);

    // All twelve are newer than the moment, so only the limit of ten pages stops the reading.
    EXPECT_EQ(teams->teams->lerMensagens(em("2025-03-14T12:00:00Z"), "fila").size(), 10u);
    EXPECT_EQ(microsoft.paginasServidas(), 10u);

    // The page holding a message exactly at the moment ends the reading; that message is not given.
    const auto lidas = teams->teams->leitor()(em("2025-03-14T12:00:48Z"));
    EXPECT_EQ(ids(lidas), (std::vector<std::string>{"p1", "p0"}));
    // Seconds 50, 49 and 48 take three pages, on top of the ten from before.
    EXPECT_EQ(microsoft.paginasServidas(), 13u);

    // Without a moment only the first page is read.
    EXPECT_EQ(teams->teams->lerMensagens(std::nullopt, "fila").size(), 1u);
    EXPECT_EQ(microsoft.paginasServidas(), 14u);
}

TEST_F(Leitura, AnOldMessageEditedAfterTheMomentDoesNotHideNewerRepliesOnLaterPages) {
    // Created before the moment but edited after it. Both the stop and the selection go by
    // creation time, so it ends the reading on page two and is not returned itself.
    auto editada = msg("velha", "2025-03-14T11:00:00Z", "APP-1 aprovado (editado)");
    editada["lastModifiedDateTime"] = "2025-03-14T12:05:00Z";
    // Creation order, newest first; listed by last change the edited one would lead page one.
    microsoft.mensagens("chat-fila", {nlohmann::json::array({msg("r3", "2025-03-14T12:00:30Z", "APP-3 aprovado"),
                                                             msg("r2", "2025-03-14T12:00:20Z", "APP-2 aprovado")}),
                                      nlohmann::json::array({msg("r1", "2025-03-14T12:00:10Z", "APP-1 aprovado"), editada}),
                                      nlohmann::json::array({msg("antiga", "2025-03-14T10:00:00Z", "oi")})});
    EXPECT_EQ(ids(teams->teams->lerMensagens(em("2025-03-14T12:00:00Z"), "fila")), (std::vector<std::string>{"r1", "r2", "r3"}));
    EXPECT_EQ(microsoft.paginasServidas(), 2u);
}

TEST_F(Leitura, ASystemEventAtTheMomentEndsTheReadingAndForeignLinksAreNotFollowed) {
    // Never returned, but its date still counts for paging. The message on page two is newer than
    // the moment, so it would show up if the reading went on.
    auto sistema = msg("s", "2025-03-14T12:00:00Z", "x");
    sistema["messageType"] = "systemEventMessage";
    microsoft.mensagens("chat-fila", {nlohmann::json::array({msg("n", "2025-03-14T12:00:09Z", "oi"), sistema}),
                                      nlohmann::json::array({msg("velha", "2025-03-14T12:00:08Z", "oi")})});
    EXPECT_EQ(ids(teams->teams->lerMensagens(em("2025-03-14T12:00:00Z"), "fila")), (std::vector<std::string>{"n"}));
    EXPECT_EQ(microsoft.paginasServidas(), 1u);

    // An empty page holds no date that could end the reading, so only the foreign host of its link
    // does.
    microsoft.servidor().rota("GET", "/v1.0/chats/(.+)/messages", [](const PedidoRecebido&) {
        return RespostaFalsa::json(200, R"({"value":[],"@odata.nextLink":"https://example.com/v1.0/chats/x/messages"})");
    });
    EXPECT_TRUE(teams->teams->lerMensagens(em("2025-03-14T12:00:00Z"), "fila").empty());
}

TEST_F(Leitura, AFailedPageFailsTheWholeReading) {
    microsoft.servidor().rota("GET", "/v1.0/chats/(.+)/messages",
                              [](const PedidoRecebido&) { return RespostaFalsa::json(403, R"({"error":{"message":"proibido"}})"); });
    // The error reaches the caller with the server's own words instead of an empty or partial
    // list, which would look like nobody had answered.
    const auto erro = falhaDe([&] { teams->teams->lerMensagens(std::nullopt, "fila"); });
    EXPECT_NE(erro.description().find("proibido"), std::string::npos) << erro.description();
}

}  // namespace
}  // namespace zentrivo::teste

/*
 * Checks how a Teams configuration is built from a JSON projection: when there is one at all,
 * where its fields are read from, and what badly formed parts turn into. The tests that read a
 * projection go through one helper, which parses the text and adds a fixed machine name and
 * application id. The last test builds the struct directly to pin down equality.
 */
#include "Nucleo/Teams/ConfiguracaoDoTeams.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace zentrivo {
namespace {

using nlohmann::json;
using Pessoa = ConfiguracaoDoTeams::Pessoa;

// The machine and the application id are arguments of daProjecao, not projection keys, so the
// tests can expect these two fixed values back.
std::optional<ConfiguracaoDoTeams> de(const char* projecao) {
    return ConfiguracaoDoTeams::daProjecao(json::parse(projecao), "maquina-1", "app-1");
}

TEST(ConfiguracaoDoTeams, SemTeamsLigadoNaoHaConfiguracao) {
    // Near misses on purpose: "ativo" must be the JSON boolean true, so "true" and 1 do not count,
    // and the tenant must be a non-empty string.
    for (const char* projecao : {
             R"({})",
             R"({"teams":[]})",
             R"({"teams":{"ativo":false,"tenant_id":"t"}})",
             R"({"teams":{"ativo":"true","tenant_id":"t"}})",
             R"({"teams":{"ativo":1,"tenant_id":"t"}})",
             R"({"teams":{"ativo":true}})",
             R"({"teams":{"ativo":true,"tenant_id":""}})",
             R"({"teams":{"ativo":true,"tenant_id":5}})",
         }) {
        EXPECT_FALSE(de(projecao)) << projecao;
    }
}

TEST(ConfiguracaoDoTeams, LeTodosOsCamposDaProjecao) {
    auto c = de(R"({
        "teams": {"ativo": true, "tenant_id": "   ",
                  "canais": {"agentes": {"nome": "Agentes AB", "id": ""}, "fila": {"id": "19:f@thread.v2", "nome": 3},
                             "outro": {}}},
        "jira": {"projeto": "AB"},
        "aprovadores": [{"email": " Ana@Exemplo.COM ", "id": "u1"}, {}, {"id": "u2"}],
        "validadores": [{"email": "bia@exemplo.com"}]
    })");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->tenantId, "   ");  // kept as it is; the sign-in refuses it later
    EXPECT_EQ(c->clientId, "app-1");
    EXPECT_EQ(c->maquina, "maquina-1");
    EXPECT_EQ(c->projeto, "AB");
    // No projection key sets this. It is the vault entry in which the sign-in tests find the
    // refresh token.
    EXPECT_EQ(c->segredo, "velquora-teams-login");
    // A name of the wrong type (3) becomes no name while the id beside it survives, an empty id
    // stays an empty string, and an empty object still makes an entry.
    const std::map<std::string, ConfiguracaoDoTeams::Chat> chats = {
        {"agentes", {.nome = "Agentes AB", .id = ""}},
        {"fila", {.nome = std::nullopt, .id = "19:f@thread.v2"}},
        {"outro", {}},
    };
    EXPECT_EQ(c->chats, chats);
    // E-mails are lowercased but keep their outer spaces, and an empty object still takes its
    // place in the list.
    const std::vector<Pessoa> aprovadores = {Pessoa(" ana@exemplo.com ", "u1"), Pessoa(), Pessoa(std::nullopt, "u2")};
    EXPECT_EQ(c->aprovadores, aprovadores);
    EXPECT_EQ(c->validadores, std::vector<Pessoa>{Pessoa("bia@exemplo.com")});
}

TEST(ConfiguracaoDoTeams, PartesMalFormadasContamComoVazias) {
    auto c = de(R"({
        "teams": {"ativo": true, "tenant_id": "t", "canais": {"agentes": {"nome": "A"}, "fila": "x"}},
        "jira": {"chave": "AB"},
        "aprovadores": [{"email": "a@b.c"}, "b@c.d"],
        "validadores": {"email": "a@b.c"}
    })");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->chats.empty());
    EXPECT_EQ(c->projeto, "");
    EXPECT_TRUE(c->aprovadores.empty());
    EXPECT_TRUE(c->validadores.empty());
    // People lists live at the top of the projection, not inside "teams".
    auto dentro = de(R"({"teams": {"ativo": true, "tenant_id": "t", "aprovadores": [{"email": "a@b.c"}]}})");
    ASSERT_TRUE(dentro);
    EXPECT_TRUE(dentro->aprovadores.empty());
}

TEST(ConfiguracaoDoTeams, IgualdadeCampoACampoComOrdemDasPessoas) {
    ConfiguracaoDoTeams a{.tenantId = "t", .clientId = "c", .maquina = "m", .projeto = "AB",
                          .aprovadores = {Pessoa("X@Y.Z"), Pessoa(std::nullopt, "2")}};
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.aprovadores[0].email(), "x@y.z");
    // The same two people in another order make a different configuration.
    std::swap(b.aprovadores[0], b.aprovadores[1]);
    EXPECT_NE(a, b);
    b = a;
    b.segredo = "outro";
    EXPECT_NE(a, b);
    b = a;
    b.chats["fila"] = {.nome = "F"};
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zentrivo

/*
 * Pins down how a free-text chat reply becomes a card key plus a decision, and how the chat
 * records survive a trip through JSON. The reply cases run through one table, since key and
 * decision are read separately and either can be absent. The record tests go both ways: writing
 * leaves out absent fields, while reading throws on a missing or mistyped required one. The last
 * test covers the lenient reader that turns loose JSON values from an agent's answer into text.
 * Nothing is shared between the tests.
 */
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Registros/RegistrosDoChat.hpp"
#include "Nucleo/Registros/Respostas.hpp"
#include "Nucleo/Ciclo/Revisao.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace zentrivo {
namespace {

using std::nullopt;

// A key with no decision means the reply names a card but settles nothing, so a near miss such as
// "APP-12 foi aprovado" must not approve. Approval needs the whole reply to fit a short form, give
// or take blanks and closing marks such as "." or "!". A refusal phrase counts even inside a
// longer sentence.
TEST(Respostas, ReadsKeyAndDecisionOfReplies) {
    struct Caso {
        std::string texto;
        // nullopt is an expected result here: no key found, or no decision to act on.
        std::optional<std::string> chave, decisao;
    } casos[] = {
        {"APP-12 aprovado", "APP-12", "autorizar"},
        {"Autorizo app-7!", "APP-7", "autorizar"},
        {"Autorizado APP-12", "APP-12", "autorizar"},
        {"APP-12 APROVADA.", "APP-12", "autorizar"},
        {"app-12 \xE2\x80\x94 aprovado", "APP-12", "autorizar"},
        {"  APP-0012 aprovada !!  ", "APP-0012", "autorizar"},
        {"Aprovo APP-12\n", "APP-12", "autorizar"},
        {"Autorizo APP-99 para APP-12", "APP-99", nullopt},
        {"APP-12 aprovado?", "APP-12", nullopt},
        {"N\xC3\xA3o autorizo APP-12?", "APP-12", nullopt},  // a question wins over a refusal
        {"Ok, APP-12 aprovado", "APP-12", nullopt},
        {"APP-12 foi aprovado", "APP-12", nullopt},
        {"APP-12 autorizo", "APP-12", nullopt},
        {"APP-12 aprovado, obrigado", "APP-12", nullopt},
        {"Autorizo APP-12 e APP-13", "APP-12", nullopt},
        {"APP-12 e APP-13 aprovados", "APP-12", nullopt},
        {"N\xC3\xA3o autorizo APP-12, falta o crit\xC3\xA9rio", "APP-12", "devolver"},
        {"N\xC3\x83O APROVADO APP-3", "APP-3", "devolver"},
        {"APP-12: reprovado", "APP-12", "devolver"},
        {"APP-12 devolver e o que mudar", "APP-12", "devolver"},
        {"APP-12 nao pode", "APP-12", "devolver"},
        {"APP-12 negada", "APP-12", "devolver"},
        {"APP-12 aprovado, n\xC3\xA3o pode esperar", "APP-12", "devolver"},  // a refusal wins
        {"APP-12 nao  aprovado", "APP-12", nullopt},  // two blanks: not the refusal phrase
        {"APP-12 recus", "APP-12", nullopt},          // "recus" needs one more letter
        {"recusado", nullopt, "devolver"},
        {"aprovado", nullopt, nullopt},
        {"XAPP-12 aprovado", nullopt, nullopt},
        {"APP-12x aprovado", nullopt, nullopt},
        {"OUTRO-12 aprovado", nullopt, nullopt},
        {"Pode seguir APP-12", "APP-12", nullopt},
        {"\xC3\x80PP-5 aprovado", nullopt, nullopt},  // an accented letter is not the key
        {"APP-\xD9\xA1\xD9\xA2 aprovado", nullopt, nullopt},  // nor are digits of other scripts
    };
    for (const auto& c : casos) {
        const auto r = Respostas::interpretar(c.texto, "APP");
        EXPECT_EQ(r.chave, c.chave) << c.texto;
        EXPECT_EQ(r.decisao, c.decisao) << c.texto;
    }
}

// The project key is matched as plain text, ignoring case: "a.b" finds "A.B-4", but the dot does
// not stand for the X in "AXB-4". A key like "(\Q" would be a broken pattern if pasted unescaped
// into a regular expression; here it simply finds nothing.
TEST(Respostas, ProjectKeyWithPatternCharactersIsLiteral) {
    EXPECT_EQ(Respostas::interpretar("A.B-4 aprovado", "a.b"), (Respostas::Leitura{"A.B-4", "autorizar"}));
    EXPECT_EQ(Respostas::interpretar("AXB-4 aprovado", "A.B"), (Respostas::Leitura{}));
    EXPECT_EQ(Respostas::interpretar("X-1 aprovado", "(\\Q"), (Respostas::Leitura{}));
    EXPECT_EQ(Respostas::interpretar("aprovado", ""), (Respostas::Leitura{}));
}

TEST(RegistrosDoChat, JsonFormsRoundTripAndLeaveOutAbsentFields) {
    const auto em = *Iso8601::ler("2025-03-14T12:26:53Z");
    const MensagemDoChat minima{.em = em, .texto = "oi"};
    // The two flags are written even when false, while the unset id, name, e-mail, key and
    // decision leave no trace. Fields come out in alphabetical order, so the text can be compared
    // whole.
    EXPECT_EQ(Json::escrever(paraJson(minima), Json::Barras::simples),
              R"({"aprovador":false,"em":"2025-03-14T12:26:53Z","texto":"oi","validador":false})");

    const MensagemDoChat completa{"m1", em, "Ana", "ana@x.com", "APP-1 aprovado", "APP-1", "autorizar", true, false};
    const RespostaDaPausa resposta{completa, "pendente", 2};
    const LeituraDoChat leitura{em, {"a", "b"}, {{"", 1}, {"a", 2}}};
    // The window ends 90 seconds after it starts, so 12:26:53 must be written as 12:28:23 below.
    const JanelaDePausa janela{em, em + std::chrono::seconds(90)};
    EXPECT_EQ(mensagemDoChatDeJson(paraJson(minima)), minima);
    EXPECT_EQ(respostaDaPausaDeJson(paraJson(resposta)), resposta);
    EXPECT_EQ(leituraDoChatDeJson(paraJson(leitura)), leitura);
    EXPECT_EQ(janelaDePausaDeJson(paraJson(janela)), janela);
    EXPECT_EQ(Json::escrever(paraJson(janela), Json::Barras::simples),
              R"({"ate":"2025-03-14T12:28:23Z","de":"2025-03-14T12:26:53Z"})");

    // Stored dates have whole seconds: a fraction is lost on writing.
    const MensagemDoChat comFracao{.em = em + std::chrono::milliseconds(700), .texto = "x"};
    // 12:26:53.700 is written as 12:26:53, so the message read back equals the whole second and
    // not the original instant.
    EXPECT_EQ(mensagemDoChatDeJson(paraJson(comFracao)).em, em);
}

TEST(RegistrosDoChat, DecodingRefusesMissingOrWrongRequiredFields) {
    // Holds exactly the four required fields; every case below breaks one thing in a copy, so a
    // throw can only come from that change.
    const auto base = nlohmann::json::parse(R"({"em":"2025-03-14T12:26:53Z","texto":"t","aprovador":true,"validador":false})");
    EXPECT_NO_THROW(mensagemDoChatDeJson(base));
    for (const char* chave : {"em", "texto", "aprovador", "validador"}) {
        auto sem = base;
        sem.erase(chave);
        EXPECT_THROW(mensagemDoChatDeJson(sem), Json::ErroDeJson) << chave;
    }
    // Each entry is laid over the valid base. Dates must be whole seconds with a time part, 1 does
    // not pass for true, and null does not pass for a required text. Optional fields may be
    // missing, but a value of the wrong type, such as a numeric id, is still refused.
    const nlohmann::json errados[] = {
        {{"em", "2025-03-14T12:26:53.5Z"}}, {{"em", "2025-03-14"}}, {{"em", 5}}, {{"aprovador", 1}},
        {{"texto", nullptr}},               {{"id", 7}},            {{"chave", true}},
    };
    for (const auto& errado : errados) {
        auto j = base;
        j.update(errado);
        EXPECT_THROW(mensagemDoChatDeJson(j), Json::ErroDeJson) << errado.dump();
    }
    // Null in an optional field reads the same as leaving the field out.
    auto nulo = base;
    nulo["nome"] = nullptr;
    EXPECT_EQ(mensagemDoChatDeJson(nulo).nome, std::nullopt);

    // In turn: a pause reply without its third field, an id that is a number, a chat reading
    // without its attempts, a window without its end, and an array where an object is expected.
    EXPECT_THROW(respostaDaPausaDeJson(nlohmann::json{{"mensagem", base}, {"situacao", "pendente"}}), Json::ErroDeJson);
    EXPECT_THROW(leituraDoChatDeJson(nlohmann::json{{"desde", "2025-03-14T12:26:53Z"}, {"ids", {1}}, {"tentativas", nlohmann::json::object()}}),
                 Json::ErroDeJson);
    EXPECT_THROW(leituraDoChatDeJson(nlohmann::json{{"desde", "2025-03-14T12:26:53Z"}, {"ids", nlohmann::json::array()}}),
                 Json::ErroDeJson);
    EXPECT_THROW(janelaDePausaDeJson(nlohmann::json{{"de", "2025-03-14T12:26:53Z"}}), Json::ErroDeJson);
    EXPECT_THROW(janelaDePausaDeJson(nlohmann::json::array()), Json::ErroDeJson);
}

// Strings lose the blanks and line breaks around them; other values become their JSON text, so a
// list stays readable as [1,"a"]. A null pointer, standing for an absent field, gives an empty
// text instead of failing.
TEST(Revisao, TextOfLooseValues) {
    const nlohmann::json valores = nlohmann::json::parse(R"({"t":"  resumo\n","n":3,"f":2.5,"b":true,"l":[1,"a"]})");
    EXPECT_EQ(Revisao::texto(Json::campo(valores, "t")), "resumo");
    EXPECT_EQ(Revisao::texto(Json::campo(valores, "n")), "3");
    EXPECT_EQ(Revisao::texto(Json::campo(valores, "f")), "2.5");
    EXPECT_EQ(Revisao::texto(Json::campo(valores, "b")), "true");
    EXPECT_EQ(Revisao::texto(Json::campo(valores, "l")), "[1,\"a\"]");
    EXPECT_EQ(Revisao::texto(nullptr), "");
}

}  // namespace
}  // namespace zentrivo

#include <gtest/gtest.h>

#include "Nucleo/Base/Json.hpp"

#include <cmath>
#include <limits>

namespace zentrivo {
namespace {

using nlohmann::json;

TEST(Json, LooseReadersCountAWrongKindAsMissing) {
    const json o = json::parse(R"({"t":"x","n":5,"f":5.0,"g":5.5,"b":true,"z":0,"o":{},"l":[],"nulo":null,
        "grande":1e30,"u":18446744073709551615,"neg":-3,"txt5":"5"})");
    EXPECT_EQ(Json::texto(o, "t"), "x");
    EXPECT_EQ(Json::texto(o, "n"), std::nullopt);
    EXPECT_EQ(Json::texto(o, "nulo"), std::nullopt);

    // The three integer readers side by side: exact, saturating, number or digit string.
    constexpr auto maior = std::numeric_limits<std::int64_t>::max();
    constexpr auto nada = std::nullopt;
    struct Caso {
        const char* chave;
        std::optional<std::int64_t> inteiro;
        std::optional<double> numero;
        std::optional<bool> booleano;
        std::int64_t saturado;
        std::optional<std::int64_t> digitos;
    } casos[] = {
        {"n", 5, 5.0, nada, 5, 5},
        {"f", 5, 5.0, nada, 5, 5},
        {"g", nada, 5.5, nada, 5, 5},
        {"b", nada, nada, true, 0, nada},
        {"z", 0, 0.0, nada, 0, 0},
        {"grande", nada, 1e30, nada, maior, nada},
        {"u", nada, 18446744073709551615.0, nada, maior, nada},
        {"neg", -3, -3.0, nada, -3, -3},
        {"txt5", nada, nada, nada, 0, 5},
        {"nulo", nada, nada, nada, 0, nada},
        {"falta", nada, nada, nada, 0, nada},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Json::inteiro(o, c.chave), c.inteiro) << c.chave;
        EXPECT_EQ(Json::numero(o, c.chave), c.numero) << c.chave;
        EXPECT_EQ(Json::booleano(o, c.chave), c.booleano) << c.chave;
        EXPECT_EQ(Json::inteiroSaturado(Json::campo(o, c.chave)), c.saturado) << c.chave;
        EXPECT_EQ(Json::inteiroOuDigitos(Json::campo(o, c.chave)), c.digitos) << c.chave;
    }

    EXPECT_EQ(Json::objeto(o, "o"), &o.at("o"));
    EXPECT_EQ(Json::objeto(o, "l"), nullptr);
    EXPECT_EQ(Json::lista(o, "l"), &o.at("l"));
    EXPECT_EQ(Json::lista(o, "o"), nullptr);
    ASSERT_NE(Json::campo(o, "nulo"), nullptr);
    EXPECT_TRUE(Json::campo(o, "nulo")->is_null());
    EXPECT_EQ(Json::campo(o, "falta"), nullptr);
    // A base that is not an object has no keys.
    const json lista = json::array({"t"});
    EXPECT_EQ(Json::campo(lista, "t"), nullptr);
    EXPECT_EQ(Json::texto(json("t"), "t"), std::nullopt);
    EXPECT_EQ(Json::texto(lista.at(0)), "t");
}

TEST(Json, ValueAsTextTrimsUnlessAskedAndWritesSlashesAsAsked) {
    const json o = json::parse(R"({"t":"  a/b \n","l":["a/b"],"n":5})");
    EXPECT_EQ(Json::comoTexto(Json::campo(o, "t")), "a/b");
    EXPECT_EQ(Json::comoTexto(Json::campo(o, "t"), Json::Barras::simples, Json::Bordas::intactas), "  a/b \n");
    EXPECT_EQ(Json::comoTexto(Json::campo(o, "l")), R"(["a/b"])");
    EXPECT_EQ(Json::comoTexto(Json::campo(o, "l"), Json::Barras::escapadas), R"(["a\/b"])");
    EXPECT_EQ(Json::comoTexto(Json::campo(o, "n")), "5");
    EXPECT_EQ(Json::comoTexto(nullptr), "");
}

TEST(Json, ParsesLooselyOrStrictly) {
    EXPECT_EQ(Json::ler("5"), json(5));
    EXPECT_EQ(Json::ler("{"), std::nullopt);
    EXPECT_EQ(Json::ler(""), std::nullopt);
    EXPECT_EQ(Json::ler(R"({"a":1,"a":2})"), json::parse(R"({"a":2})"));

    EXPECT_EQ(Json::lerEstrito("[1]"), json::array({1}));
    EXPECT_EQ(Json::lerEstrito(" {} "), json::object());
    for (const char* ruim : {"5", "\"x\"", "null", "", "{", "[1] x", "nul"}) {
        EXPECT_THROW(Json::lerEstrito(ruim), Json::ErroDeJson) << ruim;
    }

    for (const char* texto : {"5", "{", "", R"({"a":1,"a":2})", "[1] x", " [1] ", "\"\\ud800\"", "{\"a\":\"\xff\"}"})
        EXPECT_EQ(Json::valido(texto), Json::ler(texto).has_value()) << texto;

    EXPECT_EQ(Json::objetoOuVazio(R"({"a":1})"), json::parse(R"({"a":1})"));
    for (const char* outro : {"[1]", "5", "x", ""}) EXPECT_EQ(Json::objetoOuVazio(outro), json::object()) << outro;
}

TEST(Json, WriterIsCompactSortedShortestAndSlashAware) {
    json valor = json::parse(R"({"b":1,"a":[1,2.0,12.3,"x/y"],"c":null,"d":true,"B":0.1,"\u00e1":"a\u00e7\u00e3o"})");
    EXPECT_EQ(Json::escrever(valor, Json::Barras::escapadas),
              "{\"B\":0.1,\"a\":[1,2,12.3,\"x\\/y\"],\"b\":1,\"c\":null,\"d\":true,\"\xC3\xA1\":\"a\xC3\xA7\xC3\xA3o\"}");
    EXPECT_EQ(Json::escrever(valor, Json::Barras::simples),
              "{\"B\":0.1,\"a\":[1,2,12.3,\"x/y\"],\"b\":1,\"c\":null,\"d\":true,\"\xC3\xA1\":\"a\xC3\xA7\xC3\xA3o\"}");

    struct Caso {
        json valor;
        std::string texto;
    } casos[] = {
        {5.0, "5"},
        {12.3, "12.3"},
        {-0.5, "-0.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1e+21"},
        {json::parse("1.0"), "1"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {"\"\\\n\r\t\b\f\x01\x1f\x7f", "\"\\\"\\\\\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\""},
        {json::array(), "[]"},
        {json::object(), "{}"},
    };
    for (const auto& c : casos) EXPECT_EQ(Json::escrever(c.valor, Json::Barras::simples), c.texto) << c.texto;
}

TEST(Json, IndentedWriterFollowsTheSameRules) {
    json valor = json::parse(R"({"b":[1,2.0,{}],"a":{"u":"x/y","n":null},"c":[],"z":{"q":[[]]}})");
    valor["a"]["inf"] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Json::escreverIndentado(valor, Json::Barras::simples),
              "{\n"
              "  \"a\" : {\n"
              "    \"n\" : null,\n"
              "    \"u\" : \"x/y\"\n"
              "  },\n"
              "  \"b\" : [\n"
              "    1,\n"
              "    2,\n"
              "    {}\n"
              "  ],\n"
              "  \"c\" : [],\n"
              "  \"z\" : {\n"
              "    \"q\" : [\n"
              "      []\n"
              "    ]\n"
              "  }\n"
              "}");
    EXPECT_EQ(Json::escreverIndentado(json("a/b"), Json::Barras::escapadas), "\"a\\/b\"");
    EXPECT_EQ(Json::ler(Json::escreverIndentado(valor, Json::Barras::escapadas)), Json::ler(Json::escrever(valor, Json::Barras::simples)));
}

TEST(Json, WriterNeverThrowsOnBadTextAndLeavesNonFiniteNumbersOut) {
    json valor = json::object();
    valor["titulo"] = std::string("a\xC3");
    valor[std::string("k\xFF")] = 1;
    valor["custo"] = std::numeric_limits<double>::infinity();
    valor["nan"] = std::nan("");
    valor["lista"] = json::array({1, -std::numeric_limits<double>::infinity(), 2});
    EXPECT_EQ(Json::escrever(valor, Json::Barras::simples),
              "{\"k\xEF\xBF\xBD\":1,\"lista\":[1,2],\"titulo\":\"a\xEF\xBF\xBD\"}");
    // The output reads back.
    EXPECT_TRUE(Json::ler(Json::escrever(valor, Json::Barras::escapadas)));
}

TEST(Json, DeeplyNestedDocumentsReadAndWriteWithoutOverflowingTheStack) {
    const std::size_t profundidade = 200000;
    std::string texto = std::string(profundidade, '[') + "{\"a/b\":1}" + std::string(profundidade, ']');
    auto valor = Json::ler(texto);
    ASSERT_TRUE(valor);
    EXPECT_EQ(Json::escrever(*valor, Json::Barras::simples), texto);
}

}  // namespace
}  // namespace zentrivo

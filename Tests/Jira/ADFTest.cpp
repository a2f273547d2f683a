/*
 * Tests both directions between Jira's rich text documents and plain text: ADF::paraTexto reads a
 * document into text and ADF::deTexto builds a document from text. Golden tables fix the result
 * for ordinary and malformed input, and two more tests use huge or deeply nested input to show
 * that the reader stays bounded. The last test joins the two directions: single lines must come
 * back unchanged, and other text must settle after one round trip. Small builders at the top and
 * in the middle keep the expected documents short.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nucleo/Jira/ADF.hpp"

#include <nlohmann/json.hpp>

namespace zentrivo {
namespace {

using nlohmann::json;

// Wraps a "content" value in the outer document, so the table rows hold just the part that
// differs. The value must be valid JSON, or parse() throws.
json doc(const char* conteudo) { return json::parse(std::string(R"({"type":"doc","version":1,"content":)") + conteudo + "}"); }

struct Leitura {
    const char* nome;
    const char* conteudo;  // the document's "content"
    const char* esperado;
};

// Nested lines are indented by the width of the outer marker: "- " takes two characters, so an
// inner list starts two in, while "10. " takes four and its second paragraph becomes "    y". The
// nine empty items before it give no line but still count, and a list that asks to start at 5 is
// numbered from 1 all the same. Blocks are separated by one empty line, but a table and a rule are
// followed by a single line break.
TEST(ADFParaTexto, GoldenTable) {
    // Malformed input counts as missing and does not fail the reading: a "content" that is an
    // object, a text that is a number or a mark list that is a string is passed over, and the rest
    // is still read. A node of unknown type shows what it contains. A mention without a usable
    // name becomes "@alguém", and a numeric date is written with its digits.
    const Leitura casos[] = {
        {"two paragraphs", R"([{"type":"paragraph","content":[{"type":"text","text":"Olá"}]},
                                {"type":"paragraph","content":[{"type":"text","text":"mundo"}]}])",
         "Olá\n\nmundo"},
        {"heading and code block keep their line breaks",
         R"([{"type":"heading","attrs":{"level":1},"content":[{"type":"text","text":"Título"}]},
             {"type":"codeBlock","content":[{"type":"text","text":"a = 1\nb = 2"}]}])",
         "Título\n\na = 1\nb = 2"},
        {"bullet list", R"([{"type":"bulletList","content":[
             {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]},
             {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"b"}]}]}]}])",
         "- a\n- b"},
        {"ordered list ignores order", R"([{"type":"orderedList","attrs":{"order":5},"content":[
             {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]},
             {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"b"}]}]}]}])",
         "1. a\n2. b"},
        {"nested list indented by the outer marker", R"([{"type":"bulletList","content":[
             {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]},
               {"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"b"}]}]}]},
               {"type":"paragraph","content":[{"type":"text","text":"c"}]}]}]},
             {"type":"paragraph","content":[{"type":"text","text":"fim"}]}])",
         "- a\n  - b\n  c\n\nfim"},
        {"tenth ordered item indents by four", R"([{"type":"orderedList","content":[
             {"type":"listItem"},{"type":"listItem"},{"type":"listItem"},{"type":"listItem"},{"type":"listItem"},
             {"type":"listItem"},{"type":"listItem"},{"type":"listItem"},{"type":"listItem"},
             {"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"x"}]},
                                           {"type":"paragraph","content":[{"type":"text","text":"y"}]}]}]}])",
         "10. x\n    y"},
        {"link mark adds the address", R"([{"type":"paragraph","content":[
             {"type":"text","text":"veja","marks":[{"type":"strong"},{"type":"link","attrs":{"href":"https://x.test/a"}}]}]}])",
         "veja (https://x.test/a)"},
        {"link whose address is the text", R"([{"type":"paragraph","content":[
             {"type":"text","text":"https://x.test/a","marks":[{"type":"link","attrs":{"href":"https://x.test/a"}}]}]}])",
         "https://x.test/a"},
        {"first link mark with a usable address wins", R"([{"type":"paragraph","content":[
             {"type":"text","text":"t","marks":[{"type":"link","attrs":{"href":""}},{"type":"link","attrs":{"href":7}},
                                                {"type":"link","attrs":{"href":"u"}},{"type":"link","attrs":{"href":"v"}}]}]}])",
         "t (u)"},
        {"mention with and without a name", R"([{"type":"paragraph","content":[
             {"type":"mention","attrs":{"id":"1","text":"@Ana"}},{"type":"text","text":" e "},{"type":"mention"}]}])",
         "@Ana e @alguém"},
        {"hard break inside a paragraph; trailing break dropped", R"([{"type":"paragraph","content":[
             {"type":"text","text":"a  "},{"type":"hardBreak"},{"type":"text","text":"b"},{"type":"hardBreak"}]}])",
         "a  \nb"},
        {"emoji, status and date", R"([{"type":"paragraph","content":[
             {"type":"emoji","attrs":{"shortName":":ok:","text":""}},{"type":"text","text":" "},
             {"type":"status","attrs":{"text":"FEITO"}},{"type":"text","text":" "},
             {"type":"date","attrs":{"text":null,"timestamp":1700000000000}},{"type":"text","text":" "},
             {"type":"emoji","attrs":{}}]}])",
         ":ok: FEITO 1700000000000"},
        {"cards inline and as blocks", R"([{"type":"paragraph","content":[{"type":"inlineCard","attrs":{"url":"https://a.test"}}]},
             {"type":"blockCard","attrs":{"url":"https://b.test"}},{"type":"blockCard"}])",
         "https://a.test\n\nhttps://b.test"},
        {"table rows joined with bars, no empty line after", R"([{"type":"table","content":[
             {"type":"tableRow","content":[{"type":"tableHeader","content":[{"type":"paragraph","content":[{"type":"text","text":" Nome "}]}]},
                                           {"type":"tableHeader","content":[{"type":"paragraph","content":[{"type":"text","text":"Idade"}]}]}]},
             {"type":"tableRow","content":[{"type":"tableCell","content":[{"type":"paragraph","content":[{"type":"text","text":"Ana"}]},
                                                                         {"type":"paragraph","content":[{"type":"text","text":"B"}]}]},
                                           {"type":"tableCell","content":[{"type":"paragraph","content":[{"type":"text","text":"30"}]}]}]}]},
             {"type":"rule"},{"type":"paragraph","content":[{"type":"text","text":"fim"}]}])",
         "Nome | Idade\nAnaB | 30\n---\nfim"},
        {"unknown nodes show their content", R"([{"type":"panel","content":[{"type":"paragraph","content":[
             {"type":"unknownInline","content":[{"type":"text","text":"dentro"}]}]}]},
             {"type":"mediaSingle","content":[{"type":"media","attrs":{"id":"x"}}]},
             {"content":[{"type":"paragraph","content":[{"type":"text","text":"sem tipo"}]}]}])",
         "dentro\n\nsem tipo"},
        {"empty paragraphs leave one empty line", R"([{"type":"paragraph","content":[{"type":"text","text":"a"}]},
             {"type":"paragraph"},{"type":"paragraph"},{"type":"paragraph"},
             {"type":"paragraph","content":[{"type":"text","text":"b"}]}])",
         "a\n\nb"},
        {"wrong kinds read as missing", R"([{"type":"paragraph","content":{"type":"text","text":"x"}},
             {"type":7,"content":[{"type":"text","text":5}, "solto", null, {"type":"text","text":"ok"}]},
             {"type":"paragraph","content":[{"type":"text","text":"y","marks":"link"}]},
             {"type":"paragraph","content":[{"type":"mention","attrs":[1]}]}])",
         "ok\ny\n\n@alguém"},
    };
    for (const auto& c : casos) {
        // The row's name is added to a failure, as the loop alone would not say which case broke.
        EXPECT_EQ(ADF::paraTexto(doc(c.conteudo)), c.esperado) << c.nome;
    }
}

TEST(ADFParaTexto, NonObjectsGiveEmptyText) {
    // A null, a string, an array and a number. The array holds an object, which must not be taken
    // for the document.
    for (const json& v : {json(), json("texto"), json::array({json::object()}), json(3)}) {
        EXPECT_EQ(ADF::paraTexto(v), "") << v.dump();
    }
}

TEST(ADFParaTexto, HostileDepthIsBoundedNotFatal) {
    // A hundred thousand nested containers around a paragraph: the walk stops at the bound.
    std::string profundo;
    // Far deeper than a real document gets, so a walk that recursed without a limit would exhaust
    // the stack here.
    const int n = 100'000;
    for (int i = 0; i < n; ++i) profundo += R"({"type":"panel","content":[)";
    profundo += R"({"type":"paragraph","content":[{"type":"text","text":"fundo"}]})";
    for (int i = 0; i < n; ++i) profundo += "]}";
    // The text "fundo" lies below the bound, so it is left out and the result is empty. Depth is
    // not reported as an error.
    EXPECT_EQ(ADF::paraTexto(json::parse(profundo)), "");

    // Ordinary nesting, a list inside a document, is well within the bound. This document has no
    // "version", so the reader does not need one.
    std::string raso = R"({"type":"doc","content":[{"type":"bulletList","content":[{"type":"listItem","content":[{"type":"paragraph","content":[{"type":"text","text":"a"}]}]}]}]})";
    EXPECT_EQ(ADF::paraTexto(json::parse(raso)), "- a");
}

// Shapes that made the reader quadratic keep their plain results: a line of blanks, a code block
// of empty lines (trailing blanks go, at most one empty line stays) and long links.
TEST(ADFParaTexto, HostileShapesKeepTheirResults) {
    // Builds a document of one block with one text. A null `marcas` leaves the "marks" key out
    // altogether, and the extra braces make the one-element arrays that "content" needs.
    auto texto = [](const std::string& tipo, const std::string& t, const json& marcas = nullptr) {
        json no{{"type", "text"}, {"text", t}};
        if (!marcas.is_null()) no["marks"] = marcas;
        return json{{"type", "doc"}, {"content", {{{"type", tipo}, {"content", {no}}}}}};
    };
    // Blanks in the middle of a line are kept, all 20,000 of them, because an "x" follows.
    EXPECT_EQ(ADF::paraTexto(texto("paragraph", "a" + std::string(20000, ' ') + "x")), "a" + std::string(20000, ' ') + "x");
    // The 8,000 line breaks shrink to two, which is one empty line, and the blank, tab and line
    // break after "x" are dropped.
    EXPECT_EQ(ADF::paraTexto(texto("codeBlock", "a" + std::string(8000, '\n') + "x \t\n")), "a\n\nx");
    // Only a text's end is trimmed, not each line inside it.
    EXPECT_EQ(ADF::paraTexto(texto("codeBlock", "a \xC2\xA0\n  b\t\n\n")), "a \xC2\xA0\n  b");

    const std::string longo(100000, 'a');
    auto link = [](const std::string& href) { return json::array({{{"type", "link"}, {"attrs", {{"href", href}}}}}); };
    // A near miss for a search inside `longo`: 50,000 letters match before the "b" fails. Trying
    // each of the 50,000 possible starts that way would take about 2.5 billion comparisons, so
    // this line would show a quadratic search by its running time.
    const std::string quase = std::string(50000, 'a') + "b";
    EXPECT_EQ(ADF::paraTexto(texto("paragraph", longo, link(quase))), longo + " (" + quase + ")");
    // The address occurs inside the text, so it is not repeated in brackets.
    EXPECT_EQ(ADF::paraTexto(texto("paragraph", longo, link(std::string(50000, 'a')))), longo);
    // The test goes one way: "ab" is part of "abc", but the text does not contain the address, so
    // the address is added.
    EXPECT_EQ(ADF::paraTexto(texto("paragraph", "ab", link("abc"))), "ab (abc)");
}

// json::array is spelled out because a bare brace list can be read as an object when its elements
// look like pairs; "content" has to be an array.
json paragrafo(const char* t) { return {{"type", "paragraph"}, {"content", json::array({{{"type", "text"}, {"text", t}}})}}; }
json item(const char* t) { return {{"type", "listItem"}, {"content", json::array({paragrafo(t)})}}; }
// Going through a vector also gives an array when there are no elements, so an empty list of
// blocks is [] and not null.
json lista(std::vector<json> itens) { return {{"type", "bulletList"}, {"content", json(std::move(itens))}}; }
json documento(std::vector<json> blocos) { return {{"type", "doc"}, {"version", 1}, {"content", json(std::move(blocos))}}; }

// Every separator splits by itself, so CRLF yields an empty piece between two lines. That piece
// closes the list, and "- um\r\n- dois" becomes two lists of one item, while "- um\n- dois" stays
// one list.
TEST(ADFDeTexto, GoldenTable) {
    const struct {
        const char* nome;
        std::string texto;
        json esperado;
    } casos[] = {
        {"empty", "", documento({})},
        {"only blank lines", " \n\t\n", documento({})},
        {"paragraphs, one list, paragraph", "Resumo\n- um\n- dois\n\nFim",
         documento({paragrafo("Resumo"), lista({item("um"), item("dois")}), paragrafo("Fim")})},
        {"CRLF makes an empty piece that closes the list", "Resumo\r\n- um\r\n- dois\r\n\r\nFim",
         documento({paragrafo("Resumo"), lista({item("um")}), lista({item("dois")}), paragrafo("Fim")})},
        {"indented lines are trimmed; indented markers stay in one list", "  a  \n  - b\n\t-   c \n",
         documento({paragrafo("a"), lista({item("b"), item("c")})})},
        {"a dash alone or without a space is a paragraph", "-\n-  \n-x",
         documento({paragrafo("-"), paragrafo("-"), paragrafo("-x")})},
        {"other newline scalars split; no-break space trims", "a\u2028b\u0085c\u000bd\u00a0",
         documento({paragrafo("a"), paragrafo("b"), paragrafo("c"), paragrafo("d")})},
        {"a space joined to an accent is not a marker", "- \u0301x", documento({paragrafo("- \u0301x")})},
        {"an item keeps a leading space joined to an accent", "-  \u0301x", documento({lista({item(" \u0301x")})})},
        {"an item keeps the last blank before a mark that would join the marker's space", "- \t\t\u0301x\n- \t\u200Dy",
         documento({lista({item("\t\u0301x"), item("\t\u200Dy")})})},
        {"a paragraph between items splits the list", "- a\nb\n- c",
         documento({lista({item("a")}), paragrafo("b"), lista({item("c")})})},
    };
    for (const auto& c : casos) {
        // JSON objects compare by content, so the order of keys does not matter, but "version"
        // does: deTexto has to write it.
        EXPECT_EQ(ADF::deTexto(c.texto), c.esperado) << c.nome;
    }
}

// Two promises are checked. A single line comes back byte for byte, which text markers kept in
// comments depend on. Longer text may be rewritten the first time, but a second round trip must
// change nothing more.
TEST(ADFIdaEVolta, PlainTextSurvivesAndIsAFixedPoint) {
    // Includes a bare list item, which turns into a list and back, and an emoji with a skin tone
    // and a separate accent, which must not be merged or split.
    const std::string unicaLinha[] = {
        "[ztv-reserva maquina=m1~0a1b2c3d slot=2 em=2026-12-17T03:00:00Z]",
        "[ztv-msg=AB-12:9f]",
        "Olá, não é isso: https://x.test/a?b=c&d=e",
        "- item solto",
        "emoji 👍🏽 e acento e\u0301",
    };
    for (const auto& t : unicaLinha) {
        EXPECT_EQ(ADF::paraTexto(ADF::deTexto(t)), t) << t;
    }
    const std::string textos[] = {
        "Resumo\n- um\n- dois\n\nFim",
        "a\r\n- b\r\n- c\r\n",
        "  recuado\n\n\n\n  - x\n-\n- \n1. não é lista\n",
        "",
        "\u2028\u2029- a\u00a0\n\tb",
        // A second space joined to a combining mark: trimming it apart would leave a bare mark,
        // which no longer reads as an item next round.
        "- a\n-  \u0487",
        "- -\n-  \u031E",
        // A blank that does not join the mark (a TAB) before a combining mark or a joiner.
        "- a\n- \t\u0487",
        "- \t\u200D\n- \t\u0903x",
    };
    for (const auto& t : textos) {
        // `uma` is the settled form. The original text is not compared with it, since blank lines,
        // indents and CRLF are expected to change.
        const std::string uma = ADF::paraTexto(ADF::deTexto(t));
        EXPECT_EQ(ADF::paraTexto(ADF::deTexto(uma)), uma) << t;
    }
    // Shows what changes in the first round: the paragraph and the list are separate blocks, so an
    // empty line appears between them that the input did not have.
    EXPECT_EQ(ADF::paraTexto(ADF::deTexto("Resumo\n- um\n- dois\n\nFim")), "Resumo\n\n- um\n- dois\n\nFim");
}

}  // namespace
}  // namespace zentrivo

/*
 * Checks the chat HTML built by Mensagens against expected fragments or whole strings, then the
 * way back from chat HTML to plain text. Outgoing text is trimmed, cut by visible characters,
 * escaped and only then given its line breaks as br, so the cut never lands inside an entity. The
 * card builder is the base: the pending and authorisation requests yield the same paragraphs with
 * their own status, missing item and reply line. The tests share no state, and each takes fresh
 * cards from card().
 */
#include "Nucleo/Teams/Mensagens.hpp"

#include "Nucleo/Base/Texto.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zentrivo {
namespace {

// Joins n copies of s without a separator; zero or a negative n gives an empty string.
std::string repetido(std::string_view s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// The defaults form a complete card, so a test passes just the part it varies. A std::nullopt type
// is what leads to "não informado" in the message.
CardDoJira card(std::string chave = "APP-7", std::string titulo = "Tela de login", std::optional<std::string> tipo = "História") {
    CardDoJira c;
    c.chave = std::move(chave);
    c.titulo = std::move(titulo);
    c.tipo = std::move(tipo);
    return c;
}

TEST(Mensagens, CardMessageWithEveryPart) {
    // The text parts and the link take different paths. In "feito" the outer spaces go and the
    // inner line break becomes br, while the Jira address keeps its final line break inside href
    // and has just & and the quotes escaped.
    const auto html = Mensagens::cartao(card(), "tela",
                                        {.feito = "  fiz <b> & \"x\"\nlinha 2 ",
                                         .testes = "ok",
                                         .pr = "https://git/pr/1",
                                         .falta = "nada",
                                         .responda = Mensagens::respondaTela("APP-7"),
                                         .jira = "https://j/browse/APP-7?a=1&b=\"2\"\n",
                                         .figma = "https://f/x"});
    EXPECT_EQ(html,
              "<p><b>APP-7 — Tela de login</b></p>"
              "<p><b>O que é:</b> História<br><b>Status:</b> 🟡 Validação da tela, aguardando sua aprovação</p>"
              "<p><b>O que foi feito:</b><br>fiz &lt;b&gt; &amp; &quot;x&quot;<br>linha 2</p>"
              "<p><b>Testes:</b><br>ok</p>"
              "<p><b>PR:</b><br>https://git/pr/1</p>"
              "<p><b>Falta (com você):</b><br>nada</p>"
              "<p><a href=\"https://j/browse/APP-7?a=1&amp;b=&quot;2&quot;\n\">Abrir no Jira</a> · "
              "<a href=\"https://f/x\">Abrir no Figma</a></p>"
              "<p><i>Responda: Aprovo APP-7<br>Para devolver ao agente UX: APP-7 devolver e o que mudar</i></p>");
}

TEST(Mensagens, CardMessageDefaultsAndCuts) {
    // No type, a state outside the map, a blank "feito" that still gets its paragraph, only a Figma link.
    EXPECT_EQ(Mensagens::cartao(card("APP-1", "T", std::nullopt), "revisao", {.feito = "   ", .testes = "", .figma = "https://f"}),
              "<p><b>APP-1 — T</b></p><p><b>O que é:</b> não informado<br><b>Status:</b> revisao</p>"
              "<p><b>O que foi feito:</b><br></p><p><a href=\"https://f\">Abrir no Figma</a></p>");

    // The cut comes before the escape: 199 characters of "&" and "…", each "&" then escaped.
    const auto html = Mensagens::cartao(card(std::string(41, 'K'), repetido("&", 250)), "analisado");
    // The ellipsis counts towards the limit: 41 K's become 39 plus "…", 40 characters in all, and
    // 250 "&" become 199 plus "…", 200 in all. Escaping first would have cut the title after far
    // fewer "&", perhaps inside an entity.
    EXPECT_NE(html.find("<p><b>" + std::string(39, 'K') + "… — " + repetido("&amp;", 199) + "…</b></p>"), std::string::npos);
    EXPECT_NE(html.find("🟡 Liberado para DEV, aguardando aprovação"), std::string::npos);

    // A cut never splits a character made of several code points.
    const std::string familia = "👨‍👩‍👧";
    // Each family counts as one character, so five against a limit of 3 leave two whole families
    // and the ellipsis.
    EXPECT_EQ(Mensagens::texto(repetido(familia, 5), 3), familia + familia + "…");
}

TEST(Mensagens, CutRule) {
    // Trimming comes before counting: "abcdef" has 6 characters against 5, so 4 stay and "…" takes
    // the fifth place. In the next case " abcde " trims to exactly 5 and stays whole.
    EXPECT_EQ(Mensagens::texto("  abcdef \n", 5), "abcd…");
    EXPECT_EQ(Mensagens::texto(" abcde ", 5), "abcde");
    EXPECT_EQ(Mensagens::texto(std::nullopt, 5), "");
    // Characters are counted, not bytes: "ação!" has 5 characters in 7 bytes, and a limit of 4
    // keeps "açã" plus the ellipsis.
    EXPECT_EQ(Mensagens::texto("ação!", 4), "açã…");
}

TEST(Mensagens, PendingQuestionsRequest) {
    std::vector<std::string> perguntas;
    // Twelve questions go past the ten that are shown, and the second is both longer than 500
    // characters and in need of escaping.
    for (int i = 1; i <= 12; ++i) perguntas.push_back("Pergunta " + std::to_string(i) + (i == 2 ? " <x> " + std::string(600, 'y') : ""));
    const auto html = Mensagens::pedidoPendencia(card(), perguntas, std::nullopt, "https://j/APP-7");
    // The 500 limit applies to the question alone. The "2. " is put in front afterwards and does
    // not use up any of it, and escaping comes last.
    const std::string segunda = "2. " + Mensagens::texto("Pergunta 2 <x> " + std::string(600, 'y'), 500);
    EXPECT_NE(html.find("<p><b>Falta (com você):</b><br>1. Pergunta 1<br>" + Texto::escaparHtml(segunda) + "<br>3. Pergunta 3"),
              std::string::npos);
    // The closing p right after the tenth question shows that the list ends there, with no note
    // about the two left out.
    EXPECT_NE(html.find("10. Pergunta 10</p>"), std::string::npos);
    EXPECT_EQ(html.find("11. "), std::string::npos);
    EXPECT_NE(html.find("🟠 Pendência, falta informação"), std::string::npos);
    EXPECT_NE(html.find("<p><a href=\"https://j/APP-7\">Abrir no Jira</a></p>"
                        "<p><i>Responda neste chat começando por APP-7, com a informação que falta.</i></p>"),
              std::string::npos);
    // A "feito" of std::nullopt drops the paragraph altogether, unlike the blank string in the
    // card test above, which keeps an empty one.
    EXPECT_EQ(html.find("O que foi feito"), std::string::npos);

    // With no questions the "Falta" paragraph disappears, and the request equals a plain card in
    // the "pendencia" state with its reply line.
    EXPECT_EQ(Mensagens::pedidoPendencia(card(), {}, "feito"), Mensagens::cartao(card(), "pendencia",
                                                                                  {.feito = "feito", .responda = Mensagens::respondaPendencia("APP-7")}));
}

TEST(Mensagens, AuthorisationRequestFromTheAnalysis) {
    // Each analysis field is optional and yields its own line. The number 3 in the file list is
    // written as text, but a plain string in place of the list gives no line, nor does an empty
    // list or a blank "porte". The executor must match in lower case: "claude" becomes "Claude
    // Code", while "Claude" is dropped.
    struct Caso {
        const char* analise;
        std::string feito;  // the escaped "O que foi feito" paragraph body; empty: no paragraph
    } casos[] = {
        {R"({"resumo":" Faz X \n","porte":"P","executor_sugerido":"claude","arquivos_provaveis":["a.swift",3,"b"]})",
         "Faz X<br>Porte: P<br>Execução sugerida: Claude Code<br>Arquivos prováveis: a.swift, 3, b"},
        {R"({"resumo":"R","executor_sugerido":"Claude","arquivos_provaveis":"a"})", "R"},
        {R"({"executor_sugerido":"codex","porte":"  "})", "Execução sugerida: Codex"},
        {R"({"executor_sugerido":"grok","arquivos_provaveis":[]})", "Execução sugerida: Grok Build"},
        {R"({})", ""},
    };
    for (const auto& c : casos) {
        const auto html = Mensagens::pedidoAutorizacao(card(), nlohmann::json::parse(c.analise));
        const auto feito = html.find("<p><b>O que foi feito:</b><br>");
        if (c.feito.empty()) {
            EXPECT_EQ(feito, std::string::npos) << c.analise;
        } else {
            EXPECT_NE(html.find("<p><b>O que foi feito:</b><br>" + c.feito + "</p>"), std::string::npos) << c.analise << "\n" << html;
        }
        // The request for authorisation and the reply line do not depend on the analysis, so they
        // must appear even for an empty object.
        EXPECT_NE(html.find("<p><b>Falta (com você):</b><br>Sua autorização para o desenvolvimento.</p>"
                            "<p><i>Responda: Autorizo APP-7<br>Para devolver: Não autorizo APP-7 e o motivo</i></p>"),
                  std::string::npos);
    }

    // The files line keeps the first 500 characters, without the ellipsis.
    nlohmann::json analise{{"arquivos_provaveis", std::vector<std::string>(100, "arquivo.txt")}};
    // One hundred names of 11 characters with 99 separators of 2 make 1298 characters, well over
    // the limit.
    const auto html = Mensagens::pedidoAutorizacao(card(), analise);
    // find and size both work in bytes, so the two-byte "á" in the label does not shift the start.
    // The 500 characters are those of the list alone, without the label.
    const auto inicio = html.find("Arquivos prováveis: ") + std::string("Arquivos prováveis: ").size();
    const auto fim = html.find("</p>", inicio);
    EXPECT_EQ(Texto::contar(html.substr(inicio, fim - inicio), 1000), 500u);
    EXPECT_EQ(html.find("…"), std::string::npos);
}

TEST(Mensagens, GeneralNotice) {
    // A field whose value is empty or std::nullopt gives no list item, so one of the three
    // remains.
    EXPECT_EQ(Mensagens::mensagem("Pausa <do> Codex", "até 14h\nvolta", {{"Ferramenta", "Codex"}, {"Vazio", ""}, {"Sem", std::nullopt}},
                                  "rodapé"),
              "<p><b>Pausa &lt;do&gt; Codex</b></p><p>até 14h<br>volta</p>"
              "<ul><li><b>Ferramenta:</b> Codex</li></ul><p><i>rodapé</i></p>");
    // An empty body and no usable field leave out the paragraph and the list themselves, not just
    // their contents.
    EXPECT_EQ(Mensagens::mensagem("T", "", {{"a", ""}}), "<p><b>T</b></p>");
}

TEST(Mensagens, PlainTextOfChatHtml) {
    // Closing p, div and li and any form of br break the line, while opening tags do not: "d" and
    // "e" join as "de". Entities are decoded once and after the tags are dropped, so an escaped b
    // tag survives as text and "&amp;lt;" ends as "&lt;". Unknown names, surrogates, values above
    // 0x10FFFF and references without digits stay as written. Runs of spaces shrink to one and
    // blank lines vanish.
    struct Caso {
        std::string html, texto;
    } casos[] = {
        {"<p>APP-12</p><P>aprovado</P>", "APP-12\naprovado"},
        {"<p>APP-12</p><p>aprovado</P>", "APP-12\naprovado"},
        {"a<BR>b<br />c<br/>d<div>e</div><ul><li>f</li></ul>", "a\nb\nc\nde\nf"},
        {"&#65;&#x42;&#X43;&nbsp;x&copy;", "ABC x&copy;"},
        {"&lt;b&gt;negrito&lt;/b&gt; &amp;lt; &quot;&apos;", "<b>negrito</b> &lt; \"'"},
        {"&AMP; &#xD800; &#x110000; &#99999999999; &#;", "&AMP; &#xD800; &#x110000; &#99999999999; &#;"},
        {"  muitos \t  espaços  <br><br>  \n fim ", "muitos espaços\nfim"},
        {"<p><span>[Zentrivo · mac]</span></p>", "[Zentrivo · mac]"},
        {"sem e comercial", "sem e comercial"},
        {"", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(Mensagens::textoPuro(c.html), c.texto) << c.html;

    // The plain text has a limit of 3000 characters, the ellipsis included: 2999 letters and "…".
    const auto longo = Mensagens::textoPuro("<p>" + std::string(3500, 'a') + "</p>");
    EXPECT_EQ(Texto::contar(longo, 4000), 3000u);
    EXPECT_TRUE(longo.ends_with("…"));
}

// A tag is "<", at least one other character and the next ">" (line breaks and "<" included);
// what never closes stays as text, however long.
TEST(Mensagens, PlainTextDropsTagsInOneScan) {
    // A second "<" counts as the character a tag needs: in "<<>>" the first three characters form
    // a tag and ">" is left. In "1 < 2 > 0" the middle part goes as a tag and the two spaces
    // around it merge.
    struct Caso {
        std::string html, texto;
    } casos[] = {
        {"a<>b", "a<>b"},         {"<>>", "<>>"},          {"<<>>", ">"},         {"<<b>x", "x"},
        {"a<b", "a<b"},           {"x<a\nb>y", "xy"},      {"1 < 2 > 0", "1 0"}, {"<a><b>c</b>", "c"},
        {"<é>ã<ç", "ã<ç"}, {"<<<a>", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(Mensagens::textoPuro(c.html), c.texto) << c.html;

    // Searching to the end again from each of the 100000 "<" would take about five billion steps,
    // so this input needs a scan that remembers that no ">" follows.
    const auto semFim = Mensagens::textoPuro(std::string(100000, '<') + "x");
    EXPECT_EQ(semFim, std::string(2999, '<') + "…");
}

}  // namespace
}  // namespace zentrivo

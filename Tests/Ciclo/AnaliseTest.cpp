/*
 * Checks the rules that take a Jira card from the queue to a published analysis. Names are
 * compared in a normalised form, which decides eligibility and whether a card involves a screen.
 * The card is then reduced to JSON data, which fills the prompt and also yields a fingerprint that
 * shows whether the card has changed. The tool's JSON answer is validated and turned into the
 * comment to publish, with markers in it made harmless. The functions are called directly, with no
 * bench or clock.
 */
#include "Nucleo/Agentes/RegistrosDoAgente.hpp"
#include "Nucleo/Ciclo/Analise.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zentrivo {
namespace {

using nlohmann::json;
using std::nullopt;

// Rules are written with accents and capitals while the cards below vary both, so the matches
// depend on normalisation.
RegrasDoCiclo regras() {
    RegrasDoCiclo r;
    r.maquina = "mac-01";
    r.status = {{"fila", "Fila"}, {"autorizacao", "Autorização"}, {"pendencia", "Pendência"}};
    r.tiposForaDaFila = {"Sub tarefa", "Épico"};
    r.areasComDono = {"Financeiro"};
    r.etiquetaUX = "Tela";
    return r;
}

// Repeats whole pieces, not bytes, so a piece of several bytes is never cut; n counts pieces and 0
// gives an empty string.
std::string repetido(std::string_view pedaco, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += pedaco;
    return r;
}

// Case, accents and outer blanks are ignored, and spaces, hyphens and underscores count alike,
// even in runs. "Em Análise" and "em   analise" therefore meet, while one extra letter keeps names
// apart.
TEST(Analise, StatusNamesCompareNormalised) {
    const struct {
        std::string a, b;
        bool igual;
    } casos[] = {
        {"Em Análise", "em-analise", true},
        {"Em Análise", "EM_ANÁLISE ", true},
        {"Em Análise", "em   analise", true},
        {"Análise", "Analises", false},
        // A name that normalises to nothing matches nothing, not even itself.
        {"", "", false},
        {"", " - -", false},
        {"-", "_", false},
    };
    for (const auto& c : casos) EXPECT_EQ(Analise::igual(c.a, c.b), c.igual) << c.a << " / " << c.b;
}

// The first rule that applies gives the verdict and its reason. The reason quotes the card's own
// spelling for a type ("epico") but the rules' spelling for an area ("Financeiro" for a component
// written "FINANCEIRO"). A card without a type is eligible, and one without a status is reported
// as "status " with nothing after it.
TEST(Analise, QueueEligibilityInOrderOfTheRules) {
    const struct {
        CardDoJira card;
        std::pair<std::string, std::string> esperado;
    } casos[] = {
        {{.status = "fila", .tipo = "História"}, {"elegivel", ""}},
        {{.status = "FILA", .tipo = nullopt}, {"elegivel", ""}},
        {{.status = "Fila", .tipo = "Sub-tarefa"}, {"ignorado", "tipo Sub-tarefa"}},
        {{.status = "Fila", .tipo = "epico"}, {"ignorado", "tipo epico"}},
        // An excluded type wins over an owned area; an owned area over the queue status.
        {{.status = "Fila", .tipo = "Épico", .etiquetas = {"financeiro"}}, {"ignorado", "tipo Épico"}},
        {{.status = "Fila", .tipo = "Bug", .componentes = {"FINANCEIRO"}}, {"fora_da_fila", "área com dono: Financeiro"}},
        {{.status = "Em Andamento", .tipo = "Bug"}, {"fora_da_fila", "status Em Andamento"}},
        {{.status = nullopt, .tipo = "Bug"}, {"fora_da_fila", "status "}},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Analise::classificar(c.card, regras()), c.esperado) << c.card.status.value_or("-") << " " << c.card.tipo.value_or("-");
    }

    auto soSubtarefa = regras();
    // A hyphen counts as a word break and is not dropped: "Sub-tarefa" normalises to two words and
    // does not match "subtarefa".
    soSubtarefa.tiposForaDaFila = {"subtarefa"};
    EXPECT_EQ(Analise::classificar({.status = "Fila", .tipo = "Sub-tarefa"}, soSubtarefa).first, "elegivel");

    // An excluded type that normalises to nothing leaves out every card without a type.
    auto traco = regras();
    // Exclusion by type differs here from igual, for which two names that normalise to nothing do
    // not match.
    traco.tiposForaDaFila = {"-"};
    EXPECT_EQ(Analise::classificar({.status = "Fila"}, traco), (std::pair<std::string, std::string>{"ignorado", "tipo "}));
    EXPECT_EQ(Analise::classificar({.status = "Fila", .tipo = "Bug"}, traco).first, "elegivel");
}

// The whole label must match after normalising, so "telas" is not "Tela".
TEST(Analise, ScreenCardsCarryTheScreenLabel) {
    const auto r = regras();
    EXPECT_TRUE(Analise::eUX({.etiquetas = {"api", "tela"}}, r));
    EXPECT_TRUE(Analise::eUX({.etiquetas = {"TELA"}}, r));
    EXPECT_FALSE(Analise::eUX({.etiquetas = {"telas"}}, r));
    EXPECT_FALSE(Analise::eUX({}, r));
    auto semEtiqueta = r;
    // With no screen label in the rules, no card counts as a screen card, not even one labelled
    // "Tela".
    semEtiqueta.etiquetaUX.reset();
    EXPECT_FALSE(Analise::eUX({.etiquetas = {"Tela"}}, semEtiqueta));
}

TEST(Analise, CardDataKeepsTheLastTwentyCommentsWithoutReservationsAndCutsByCharacters) {
    CardCompleto card{.card = {.chave = "APP-1",
                               .titulo = "Título",
                               .descricao = repetido("é", 30'000),  // two bytes each: cuts count characters
                               .status = "Fila",
                               .responsavel = PessoaDoJira{.nome = "Ana"},
                               .etiquetas = {"b", "a"},
                               .componentes = {"web"}}};
    // Comments 3, 10 and 24 are reservations, which leaves 22. Dropping the oldest two, 1 and 2,
    // makes number 4 the first one kept. Cutting to twenty before filtering would leave only 18.
    for (int i = 1; i <= 25; ++i) {
        std::string texto = "comentário " + std::to_string(i);
        if (i == 3 || i == 10 || i == 24) texto = "Card reservado. [ztv-reserva maquina=m~1/claude-1 ate=2030-01-01T00:00:00Z]";
        // Each emoji with its skin tone is two code points and eight bytes but one visible
        // character. The limit of 4,000 keeps 4,000 of them, so the cut counts visible characters
        // and does not split a pair.
        if (i == 25) texto = repetido("👍🏽", 5'000);
        card.comentarios.push_back({.id = std::to_string(i), .autor = i == 25 ? nullopt : std::optional<std::string>("Ana"),
                                    .criado = "2025-03-07T14:05:00.000-0300", .texto = texto});
    }
    const json dados = Analise::dadosParaPrompt(card);

    // Seven keys: the six read below plus the comments. Status and assignee are left out, and a
    // missing type is still present as null.
    EXPECT_EQ(dados.size(), 7u);
    EXPECT_EQ(dados["chave"], "APP-1");
    EXPECT_EQ(dados["titulo"], "Título");
    EXPECT_TRUE(dados["tipo"].is_null());
    // Labels keep the card's order; sorting them would give "a", "b".
    EXPECT_EQ(dados["etiquetas"], json({"b", "a"}));
    EXPECT_EQ(dados["componentes"], json({"web"}));
    // The 30,000 characters are cut to 20,000, which is 40,000 bytes, so the limit is not in
    // bytes.
    EXPECT_EQ(dados["descricao"], repetido("é", 20'000));

    const json& comentarios = dados["comentarios"];
    ASSERT_EQ(comentarios.size(), 20u);  // 22 without markers, the last 20 of them
    EXPECT_EQ(comentarios[0]["texto"], "comentário 4");
    EXPECT_EQ(comentarios[18]["texto"], "comentário 23");
    // Each comment goes in with author, creation time and text alone; its id is left out.
    EXPECT_EQ(comentarios[0], json({{"autor", "Ana"}, {"criado", "2025-03-07T14:05:00.000-0300"}, {"texto", "comentário 4"}}));
    EXPECT_TRUE(comentarios[19]["autor"].is_null());
    EXPECT_EQ(comentarios[19]["texto"], repetido("👍🏽", 4'000));
}

// The fingerprint has to stay the same for the same card data, so the exact serialised form
// matters: a change in key order, spacing or escaping would alter every value.
TEST(Analise, FingerprintIsTheSha1OfCanonicalCardDataWithoutRunReports) {
    // Sorted keys, compact, "/" escaped, "comentarios" present even when missing.
    EXPECT_EQ(Analise::marca(json{{"chave", "A/B"}}), "fe049f79ea4330590b44b192b41504ba839f2fca");
    const json dados = json::parse(R"({"titulo":"T","tipo":null,"chave":"APP-1","etiquetas":["a"],"descricao":"d",
        "comentarios":[{"texto":"olá https://x","criado":"2025-03-07T14:05:00.000-0300","autor":null}]})");
    EXPECT_EQ(Analise::marca(dados), "0ef4de840503de831da11c18c7ca5a386c3ca659");

    auto comFicha = dados;
    // The report is left out of the fingerprint, so publishing one does not by itself make the
    // card look changed.
    comFicha["comentarios"].push_back({{"autor", "zentrivo"}, {"criado", nullptr}, {"texto", "Ficha da execução: 3 turnos"}});
    EXPECT_EQ(Analise::marca(comFicha), Analise::marca(dados));
    auto outraLetra = dados;
    outraLetra["comentarios"][0]["texto"] = "olé https://x";
    EXPECT_NE(Analise::marca(outraLetra), Analise::marca(dados));
    // A comment list with anything but objects counts as no comments.
    auto estranha = dados;
    // The valid object does not save the list: one element that is not an object discards the
    // whole of it.
    estranha["comentarios"] = json::array({json::object(), 5});
    auto vazia = dados;
    vazia["comentarios"] = json::array();
    EXPECT_EQ(Analise::marca(estranha), Analise::marca(vazia));
    // Data that is not an object is treated like an empty object.
    EXPECT_EQ(Analise::marca(json::array()), Analise::marca(json::object()));

    // Status and assignee are not card data; a report comment still pushes an older one out.
    CardCompleto a{.card = {.chave = "APP-1", .status = "Fila", .responsavel = PessoaDoJira{.nome = "Ana"}}};
    // Twenty comments fill the window exactly, so the next one added pushes c0 out.
    for (int i = 0; i < 20; ++i) a.comentarios.push_back({.id = std::to_string(i), .texto = "c" + std::to_string(i)});
    CardCompleto b = a;
    b.card.status = "Em Análise";
    b.card.responsavel.reset();
    EXPECT_EQ(Analise::marca(Analise::dadosParaPrompt(a)), Analise::marca(Analise::dadosParaPrompt(b)));
    // dadosParaPrompt cuts to twenty before marca drops the report. For b that leaves c1 to c19,
    // nineteen comments against twenty in a, and the fingerprints differ although the report
    // itself is not counted.
    b.comentarios.push_back({.id = "99", .texto = "Ficha da execução"});
    EXPECT_NE(Analise::marca(Analise::dadosParaPrompt(a)), Analise::marca(Analise::dadosParaPrompt(b)));

    const std::string m = Analise::marca(Analise::dadosParaPrompt(a));
    // SHA-1 gives 160 bits, which is 40 hexadecimal digits, here in lower case.
    EXPECT_EQ(m.size(), 40u);
    EXPECT_EQ(m.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Three keys must each hold one of a fixed set of strings, matched letter for letter without the
// normalising used for Jira names. Unknown extra keys such as "outra" are accepted.
TEST(Analise, AnswerValidationIsExact) {
    const json boa = {{"decisao", "pronto"}, {"porte", "grande"}, {"executor_sugerido", "codex"}, {"outra", 1}};
    EXPECT_TRUE(Analise::valida(boa));
    EXPECT_TRUE(Analise::valida(json{{"decisao", "falta_informacao"}, {"porte", "pequeno"}, {"executor_sugerido", "grok"}}));
    // Each entry replaces one field of a valid answer, so a rejection can only come from that
    // field. "Claude Code" fails because the display name is not the identifier "claude".
    const json trocas[] = {
        {{"decisao", "Pronto"}},           {{"decisao", "talvez"}},          {{"porte", "médio"}},
        {{"porte", 2}},                    {{"executor_sugerido", "Claude Code"}}, {{"executor_sugerido", nullptr}},
        {{"decisao", json::array({"pronto"})}},
    };
    for (const json& troca : trocas) {
        json r = boa;
        r.update(troca);
        EXPECT_FALSE(Analise::valida(r)) << troca.dump();
    }
    // Each required key is removed in turn; none of them has a default.
    for (const char* chave : {"decisao", "porte", "executor_sugerido"}) {
        json r = boa;
        r.erase(chave);
        EXPECT_FALSE(Analise::valida(r)) << chave;
    }
    EXPECT_FALSE(Analise::valida(json::array()));
}

TEST(Analise, PublicationComments) {
    // The summary loses its outer blanks, and the executor's identifier is published under its
    // display name: "claude" becomes "Claude Code".
    EXPECT_EQ(Analise::comentario({{"decisao", "pronto"},
                                   {"resumo", "  Ajustar o login.\n"},
                                   {"porte", "medio"},
                                   {"executor_sugerido", "claude"},
                                   {"observacoes", "Cuidado com o cache."}},
                                  "mac-01"),
              "Análise do zentrivo (máquina mac-01).\n\nAjustar o login.\n\n"
              "Porte: medio. Execução sugerida: Claude Code.\nObservações: Cuidado com o cache.\n\n"
              "Aguardando autorização de um aprovador.");

    // No tool named, no size: the line keeps its frame; blank observations are shown, empty ones not.
    EXPECT_EQ(Analise::comentario({{"resumo", 42}, {"executor_sugerido", "Codex"}, {"observacoes", "  "}}, "m"),
              "Análise do zentrivo (máquina m).\n\n42\n\nPorte: . Execução sugerida: .\nObservações:   \n\n"
              "Aguardando autorização de um aprovador.");
    // A missing summary leaves its place blank, which explains the four line breaks in a row, and
    // an empty observation drops its line altogether.
    EXPECT_EQ(Analise::comentario({{"decisao", "pronto"}, {"observacoes", ""}}, "m"),
              "Análise do zentrivo (máquina m).\n\n\n\nPorte: . Execução sugerida: .\n\nAguardando autorização de um aprovador.");

    // The decision selects the layout. When information is missing, the size is not published
    // although the answer gives one, questions are numbered from 1, and the number 7 is printed as
    // text.
    EXPECT_EQ(Analise::comentario({{"decisao", "falta_informacao"},
                                   {"resumo", "Falta o layout."},
                                   {"porte", "grande"},
                                   {"perguntas", json::array({"Qual tela?", 7})}},
                                  "mac-01"),
              "Análise do zentrivo (máquina mac-01).\n\nFalta o layout.\n\nFalta informação para seguir. Perguntas:\n"
              "1. Qual tela?\n2. 7\n\nResponda neste card e volte o status para a fila.");
    // Questions that are not a list are ignored: the heading stays and no item follows.
    EXPECT_EQ(Analise::comentario({{"decisao", "falta_informacao"}, {"resumo", "R"}, {"perguntas", "uma só"}}, "m"),
              "Análise do zentrivo (máquina m).\n\nR\n\nFalta informação para seguir. Perguntas:\n\n"
              "Responda neste card e volte o status para a fila.");
}

// The published text goes onto a card whose comments are searched for markers, so a marker quoted
// by the tool must not survive in it.
TEST(Analise, PublicationCommentsNeutraliseMarkersInTheAnswer) {
    const std::string reserva = "[ztv-reserva maquina=x~1/claude-1 ate=2030-01-01T00:00:00Z]";
    const std::string texto = Analise::comentario({{"decisao", "pronto"},
                                                   {"resumo", "ok " + reserva},
                                                   {"observacoes", "[ZTV-executor=claude]"},
                                                   {"executor_sugerido", "grok"}},
                                                  "m");
    // The hyphen after the prefix becomes an underscore and the rest is kept. Upper case is caught
    // too, and keeps its case: "[ZTV-executor" turns into "[ZTV_executor".
    EXPECT_EQ(texto.find("[ztv-"), std::string::npos);
    EXPECT_NE(texto.find("ok [ztv_reserva maquina="), std::string::npos);
    EXPECT_NE(texto.find("Observações: [ZTV_executor=claude]"), std::string::npos);
    // Questions go through the same replacement as the summary and the observations.
    const std::string falta =
        Analise::comentario({{"decisao", "falta_informacao"}, {"perguntas", json::array({"[ztv-msg=1] e?"})}}, "m");
    EXPECT_NE(falta.find("1. [ztv_msg=1] e?"), std::string::npos);
}

TEST(Analise, PromptFillingInOnePass) {
    const json variaveis = {{"CARD", {{"titulo", "a/b"}, {"chave", "APP-1"}}}, {"AREAS", "Financeiro, RH"}};
    // A placeholder name consists of capitals and underscores between double braces. Lower case, a
    // digit after a hyphen or single braces do not form one, so they stay as written and raise no
    // error. A name used twice is filled twice.
    EXPECT_EQ(Analise::montarPrompt("Áreas: {{AREAS}}. {{AREAS}}. {{nome}} {{X-1}} {CARD}", variaveis),
              "Áreas: Financeiro, RH. Financeiro, RH. {{nome}} {{X-1}} {CARD}");
    // Other values go in as indented JSON with sorted keys and "/" plain.
    const std::string card = Analise::montarPrompt("<{{CARD}}>", variaveis);
    // Takes off the "<" and ">" around the value, then parses it back to show that it is complete
    // and valid JSON.
    EXPECT_EQ(json::parse(card.substr(1, card.size() - 2)), variaveis["CARD"]);
    // The variable lists "titulo" first, so finding "chave" ahead of it shows the sorted order.
    EXPECT_LT(card.find("\"chave\""), card.find("\"titulo\""));
    EXPECT_NE(card.find("a/b"), std::string::npos);
    EXPECT_NE(card.find('\n'), std::string::npos);

    // Text inside values is never searched: a card quoting a placeholder is analysed as written.
    EXPECT_EQ(Analise::montarPrompt("{{CARD}} / {{AREAS}}", {{"CARD", "Olá {{NOME}} e {{AREAS}}"}, {"AREAS", "x"}}),
              "Olá {{NOME}} e {{AREAS}} / x");

    // Unfilled names are gathered for one message, each once and in sorted order: ZETA appears
    // twice and A_B comes last in the template, yet the list reads A_B, ZETA.
    const struct {
        std::string modelo;
        std::string mensagem;
    } faltas[] = {
        {"{{CARD}} {{AREA}}", "Prompt com variáveis não preenchidas: [\"AREA\"]"},
        {"{{ZETA}} {{CARD}} {{A_B}} {{ZETA}}", "Prompt com variáveis não preenchidas: [\"A_B\", \"ZETA\"]"},
    };
    for (const auto& f : faltas) {
        try {
            // Only CARD is given, so it is filled and does not appear in the message.
            Analise::montarPrompt(f.modelo, {{"CARD", "c"}});
            ADD_FAILURE() << f.modelo;
        } catch (const FalhaDoAgente& falha) {
            EXPECT_EQ(falha.description(), f.mensagem);
            // The prompt fails before any tool has run, so the failure carries empty usage.
            EXPECT_EQ(falha.consumo, Consumo{});
        }
    }
}

// The marker holds the lower-case identifier, not the display name, and has the same "[ztv-" start
// that comentario breaks up when it appears in an answer.
TEST(Analise, ExecutorMarker) {
    EXPECT_EQ(marcaDoExecutor(Ferramenta::claude), "[ztv-executor=claude]");
    EXPECT_EQ(marcaDoExecutor(Ferramenta::grok), "[ztv-executor=grok]");
    EXPECT_EQ(marcaDoExecutor(Ferramenta::codex), "[ztv-executor=codex]");
}

}  // namespace
}  // namespace zentrivo

/*
 * Checks the rules that decide which assistant tools may run, how many agents each one gets, what
 * blocks a start and which address a repository is cloned from. The tests build on each other: a
 * situation is first derived from permission and local state, then a map of situations is combined
 * with the configured counts to give totals, saved values, pendencies and block messages. Most
 * tests walk a table of rows, and each row is a complete input with its expected result. The rules
 * are called as plain functions, so the tests share only constants and can run in any order.
 */
#include "Nucleo/Assistente/RegrasDoAssistente.hpp"

#include <gtest/gtest.h>

namespace zentrivo {
namespace {

namespace R = RegrasDoAssistente;
using S = SituacaoDaFerramenta;
constexpr auto claude = Ferramenta::claude;
constexpr auto grok = Ferramenta::grok;
constexpr auto codex = Ferramenta::codex;
// Listed in a different order from R::ordem on purpose of no result: expected lists below still
// come out as claude, codex, grok.
const R::Liberadas todas{claude, grok, codex};

TEST(SituacaoDaFerramenta, RawValuesSentencesAndExactParsing) {
    const std::vector<std::tuple<S, std::string_view, std::string_view>> esperados{
        {S::pronta, "pronta", "Pronta"},
        {S::semLogin, "sem-login", "Falta entrar na sua conta"},
        {S::naoInstalada, "nao-instalada", "Não instalada"},
        {S::naoLiberada, "nao-liberada", "Não liberada neste projeto"},
    };
    for (const auto& [s, raw, texto] : esperados) {
        EXPECT_EQ(rawValue(s), raw);
        EXPECT_EQ(frase(s), texto);
        EXPECT_EQ(situacaoDe(raw), s);
    }
    // Parsing accepts the raw value byte for byte. A capital, a blank on either side, an
    // underscore for the hyphen, the display sentence or an empty text gives nullopt, not a nearby
    // match.
    for (std::string_view texto : {"Pronta", " pronta", "pronta ", "sem_login", "Não instalada", ""}) {
        EXPECT_EQ(situacaoDe(texto), std::nullopt) << texto;
    }
}

TEST(FerramentaLocal, AbsentLoginEqualsOnlyAbsent) {
    EXPECT_EQ((FerramentaLocal{true, std::nullopt}), (FerramentaLocal{true, std::nullopt}));
    // A login that was never tested (nullopt) must stay distinct from one that was tested and
    // failed (false), although both lead to semLogin in the rules.
    EXPECT_NE((FerramentaLocal{true, std::nullopt}), (FerramentaLocal{true, false}));
    EXPECT_NE((FerramentaLocal{true, true}), (FerramentaLocal{false, true}));
}

TEST(RegrasDoAssistente, SituationOfOneTool) {
    struct Caso {
        bool liberada;
        std::optional<FerramentaLocal> local;
        S esperada;
    };
    // The rows fix the precedence: permission first, then installation, then login. A tool that is
    // installed and logged in but not liberated is still naoLiberada, and one that is not
    // installed ignores its login flag. No local information counts as not installed, and an
    // untested login counts as missing.
    const std::vector<Caso> casos{
        {false, FerramentaLocal{true, true}, S::naoLiberada},
        {false, std::nullopt, S::naoLiberada},
        {true, std::nullopt, S::naoInstalada},
        {true, FerramentaLocal{false, true}, S::naoInstalada},
        {true, FerramentaLocal{true, true}, S::pronta},
        {true, FerramentaLocal{true, false}, S::semLogin},
        {true, FerramentaLocal{true, std::nullopt}, S::semLogin},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        EXPECT_EQ(R::situacao(casos[i].liberada, casos[i].local), casos[i].esperada) << "case " << i;
    }
}

TEST(RegrasDoAssistente, OrderIsClaudeCodexGrok) {
    EXPECT_EQ(std::vector(R::ordem.begin(), R::ordem.end()), (std::vector{claude, codex, grok}));
}

TEST(RegrasDoAssistente, CountsPendenciesAndBlocks) {
    struct Caso {
        const char* nome;
        AgentesConfig config;
        R::Liberadas liberadas;
        R::Situacoes situacoes;
        bool faltaMicrosoft;
        std::int64_t total;
        AgentesConfig gravar;
        std::vector<Pendencia> pendencias;
        std::vector<std::string> bloqueios;
    };
    // Designated initializers must follow the declaration order of AgentesConfig, hence grok,
    // claude, codex. The distinct counts 3, 1 and 2 show which tool a number came from.
    const AgentesConfig tres{.grok = 3, .claude = 1, .codex = 2};
    // A pendency needs a liberated tool, a count above zero and a situation other than pronta; a
    // liberated tool absent from the map counts as naoInstalada. In the third row claude is absent
    // but has 0 agents, so only grok is pending and the total is 2 + 0 + 1 = 3. In the last row
    // grok is outside the set, so its 3 becomes 0 and the total is 1 + 2 = 3. The Microsoft block
    // comes after those of the tools.
    const std::vector<Caso> casos{
        {"nothing liberated", tres, {}, {}, false, 0, {}, {}, {"nenhum agente"}},
        {"nothing liberated, Microsoft missing", tres, {}, {}, true, 0, {}, {}, {"nenhum agente", "microsoft: sem-login"}},
        {"zero agents and absent tools yield no pendency",
         {.grok = 2, .claude = 0, .codex = 1},
         todas,
         {{codex, S::pronta}, {grok, S::semLogin}},
         false,
         3,
         {.grok = 2, .claude = 0, .codex = 1},
         {{grok, S::semLogin, 2}},
         {"grok: sem-login"}},
        {"three pendencies in the assistant's order",
         tres,
         todas,
         {{grok, S::naoInstalada}, {claude, S::semLogin}},
         true,
         6,
         tres,
         {{claude, S::semLogin, 1}, {codex, S::naoInstalada, 2}, {grok, S::naoInstalada, 3}},
         {"claude: sem-login", "codex: nao-instalada", "grok: nao-instalada", "microsoft: sem-login"}},
        {"a tool outside the set is saved as 0 and never pending",
         tres,
         {claude, codex},
         {{claude, S::pronta}, {codex, S::pronta}},
         false,
         3,
         {.grok = 0, .claude = 1, .codex = 2},
         {},
         {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(R::total(c.config, c.liberadas), c.total);
        EXPECT_EQ(R::paraGravar(c.config, c.liberadas), c.gravar);
        EXPECT_EQ(R::pendencias(c.config, c.liberadas, c.situacoes), c.pendencias);
        EXPECT_EQ(R::bloqueios(c.config, c.liberadas, c.situacoes, c.faltaMicrosoft), c.bloqueios);
        // Goes over the tools outside the set as well, whose value must read as 0 whatever the
        // configuration holds.
        for (auto f : todasAsFerramentas) {
            EXPECT_EQ(R::valor(c.config, f, c.liberadas), c.liberadas.contains(f) ? c.config[f] : 0);
        }
    }
}

TEST(RegrasDoAssistente, InstalledToolNeverTestedBlocksAsSemLogin) {
    // Chains the two rules: the situation computed here goes straight into the block list, so an
    // unknown login has to stop the start just like a failed one.
    const auto s = R::situacao(true, FerramentaLocal{true, std::nullopt});
    EXPECT_EQ(R::bloqueios({.grok = 1}, {grok}, {{grok, s}}, false), std::vector<std::string>{"grok: sem-login"});
}

TEST(RegrasDoAssistente, CloneAddressWithAndWithoutCredential) {
    struct Caso {
        std::string endereco;
        std::string comCredencial;
        std::string semCredencial;
    };
    const std::vector<Caso> casos{
        {"https://bitbucket.org/equipe/app.git", "https://bitbucket.org/equipe/app.git", "git@bitbucket.org:equipe/app.git"},
        {"https://bitbucket.org/equipe/app", "https://bitbucket.org/equipe/app", "git@bitbucket.org:equipe/app"},
        {"HTTPS://BITBUCKET.ORG/x", "HTTPS://BITBUCKET.ORG/x", "HTTPS://BITBUCKET.ORG/x"},
        {"https://api.bitbucket.org/x", "https://api.bitbucket.org/x", "https://api.bitbucket.org/x"},
        {"https://user@bitbucket.org/x", "https://user@bitbucket.org/x", "https://user@bitbucket.org/x"},
        {"git@bitbucket.org:e/r.git", "git@bitbucket.org:e/r.git", "git@bitbucket.org:e/r.git"},
        {"https://github.test/x", "https://github.test/x", "https://github.test/x"},
        {"https://evilbitbucket.org/x", "https://evilbitbucket.org/x", "https://evilbitbucket.org/x"},
        {"https://bitbucket.org.evil.test/x", "https://bitbucket.org.evil.test/x", "https://bitbucket.org.evil.test/x"},
        {"ssh://git@bitbucket.org/x", "ssh://git@bitbucket.org/x", "ssh://git@bitbucket.org/x"},
        {"http://bitbucket.org/x", "http://bitbucket.org/x", "http://bitbucket.org/x"},
        // Not a URL at all (a space) yet with the exact root: the SSH form both ways.
        {"https://bitbucket.org/a b", "git@bitbucket.org:a b", "git@bitbucket.org:a b"},
        {"", "", ""},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(R::enderecoDeClone(c.endereco, true), c.comCredencial) << c.endereco;
        EXPECT_EQ(R::enderecoDeClone(c.endereco, false), c.semCredencial) << c.endereco;
    }
    // With nothing after the root, the conversion still swaps the prefix and leaves the path
    // empty.
    EXPECT_EQ(R::porSSH("https://bitbucket.org/"), "git@bitbucket.org:");
}

}  // namespace
}  // namespace zentrivo

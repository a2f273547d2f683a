#include <gtest/gtest.h>

#include "Apoio/Repositorios.hpp"

namespace zentrivo::teste {
namespace {

TEST(GitNomes, SlugFoldsCutsAndFallsBackToCard) {
    struct Caso {
        std::string texto;
        std::size_t limite;
        std::string esperado;
    };
    const Caso casos[] = {
        {"Relatório de Vendas / Q1", 40, "relatorio-de-vendas-q1"},
        {"  --Ação!! rápida--  ", 40, "acao-rapida"},
        {"ÀÉÎÕÜ ¡¿ ™", 40, "aeiou-tm"},
        {"´`^~ ¨ ¡¿", 40, "card"},
        {"ß", 40, "card"},
        {"", 40, "card"},
        {"ﬁnal １２", 40, "final-12"},
        {"uma descrição muito longa de um card qualquer do projeto", 40, "uma-descricao-muito-longa-de-um-card-qua"},
        {"abcdefghi jklmnop", 10, "abcdefghi"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(Git::slug(c.texto, c.limite), c.esperado);
    }
}

TEST(GitNomes, AgentWorktreeNameTakesTheSlotAfterTheFirstSlash) {
    EXPECT_EQ(Git::pastaDoAgente("analise-main", "mac/claude-1"), "analise-main-claude-1");
    EXPECT_EQ(Git::pastaDoAgente("analise-main", "mac/Grok 2/x"), "analise-main-grok-2-x");
    EXPECT_EQ(Git::pastaDoAgente("analise-main", "mac/###"), "analise-main-card");
    EXPECT_EQ(Git::pastaDoAgente("analise-main", "mac"), "analise-main");
    EXPECT_EQ(Git::pastaDoAgente("analise-main", "mac/"), "analise-main");
}

TEST(GitNomes, BranchNamesNeedAWholeJiraKey) {
    EXPECT_EQ(Git::nomeBranch("ABC-12", "Relatório de Vendas"), "feature/ABC-12-relatorio-de-vendas");
    EXPECT_EQ(Git::nomeBranch("A1B-207", "!!!"), "feature/A1B-207-card");
    EXPECT_EQ(Git::nomeBranch("A_B-7", "x"), "feature/A_B-7-x");
    EXPECT_EQ(Git::nomeBranch("A-1", "x"), "feature/A-1-x");
    for (const std::string chave : {"ab-1", "A/B-1", "AB-1/../x", "AB-1 ", " AB-1", "AB-", "AB-1a", "1B-2", "AB1", "", "ÁB-1"}) {
        SCOPED_TRACE(chave);
        try {
            Git::nomeBranch(chave, "x");
            ADD_FAILURE() << "sem erro";
        } catch (const ErroGit& e) {
            EXPECT_EQ(e, ErroGit("Chave do Jira inválida: " + chave));
        }
    }
}

TEST(GitNomes, WorktreeFolderReplacesSlashes) {
    Git g("/usr/bin/git", "/r/app", "/r", "origin", "main");
    EXPECT_EQ(g.pasta("feature/ABC-12-x"), std::filesystem::path("/r/feature__ABC-12-x"));
    EXPECT_EQ(g.pasta("merge-ABC-12"), std::filesystem::path("/r/merge-ABC-12"));
}

TEST(GitNomes, RemoteAndBranchNamesFollowGitRulesAndNeverLookLikeOptions) {
    for (const char* nome : {"origin", "main", "upstream-2", "release/1.2", "feature/ABC-1-x", "Ção"}) {
        EXPECT_TRUE(Git::nomeValido(nome)) << nome;
    }
    for (const char* nome : {"", "-x", "--upload-pack=sh", "a..b", "a//b", "/a", "a/", "a.", ".a", "a/.b", "a.lock",
                             "a/b.lock/c", "a b", "a\tb", "a~1", "a^", "a:b", "a?", "a*", "a[", "a\\b", "@", "a@{1}",
                             "a\x7f"}) {
        EXPECT_FALSE(Git::nomeValido(nome)) << nome;
    }
}

TEST(GitNomes, CloneAddressesAreHttpsSshOrScpLike) {
    for (const char* url : {"https://bitbucket.org/equipe/app.git", "HTTPS://BITBUCKET.ORG/equipe/app.git",
                            "https://ana@bitbucket.org/equipe/app.git", "ssh://git@bitbucket.org/equipe/app.git",
                            "git@bitbucket.org:equipe/app.git", "servidor:repos/app.git"}) {
        EXPECT_TRUE(Git::enderecoValido(url)) << url;
    }
    for (const char* url : {"", "--upload-pack=touch /tmp/x", "-oProxyCommand=x:y", "/srv/app.git", "./app.git",
                            "app.git", "file:///srv/app.git", "http://bitbucket.org/a.git", "git://bitbucket.org/a.git",
                            "ext::sh -c touch% /tmp/x", "fd::3", "host::x", "https://a b", "https://",
                            "git@-oProxyCommand=x:y", "@host:x", "a/b:c", "git@bitbucket.org:", "https://a\nb"}) {
        EXPECT_FALSE(Git::enderecoValido(url)) << url;
    }
}

TEST(GitNomes, UserInformationIsDroppedFromEveryAddressInAText) {
    const std::pair<std::string, std::string> casos[] = {
        {"fatal: 'https://ana:s3nh@bitbucket.org/a.git' falhou", "fatal: 'https://bitbucket.org/a.git' falhou"},
        {"https://a:b@c@h:443/x?y#z e ssh://git@h/r", "https://h:443/x?y#z e ssh://h/r"},
        {"sem endereço: git@bitbucket.org:a/b.git", "sem endereço: git@bitbucket.org:a/b.git"},
        {"https://h/p@q", "https://h/p@q"},
        {"fim https://ana:x@", "fim https://"},
    };
    for (const auto& [texto, esperado] : casos) EXPECT_EQ(Git::semUsuarioNosEnderecos(texto), esperado);
}

}  // namespace
}  // namespace zentrivo::teste

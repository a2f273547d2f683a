#include <gtest/gtest.h>

#include "Apoio/Repositorios.hpp"

namespace zentrivo::teste {
namespace {

// A branch on the remote with one commit, pushed from the seed copy.
std::string pushed(const Repositorios& r, const std::string& branch, const std::string& arquivo) {
    r.git(r.semente, {"checkout", "-q", "-B", branch, "origin/main"});
    auto c = r.commit(arquivo, "x\n", "trabalho em " + arquivo);
    r.git(r.semente, {"push", "-q", "-f", "origin", branch});
    r.git(r.semente, {"checkout", "-q", "main"});
    return c;
}

TEST(UniaoRevisada, TheReviewedCommitIsMergedOnlyWhileTheBranchStillPointsAtIt) {
    Repositorios r;
    Git g = r.driver();
    g.clonar(Repositorios::endereco);
    const std::string branch = "feature/ABC-1-login";
    const std::string revisado = pushed(r, branch, "um.txt");

    // Moved on the remote after the review: nothing merged, the sentence says why.
    pushed(r, branch, "dois.txt");
    const std::string main = r.noRemoto("main");
    EXPECT_EQ(g.unir(branch, "ABC-1", "Login", revisado),
              "A branch mudou durante a revisão: origin/feature/ABC-1-login não está mais no commit revisado.");
    EXPECT_EQ(r.noRemoto("main"), main);

    // At the reviewed commit: that commit is merged with a merge commit of its own.
    const std::string atual = r.noRemoto(branch);
    EXPECT_EQ(g.unir(branch, "ABC-1", "Login", atual), std::nullopt);
    EXPECT_EQ(r.noRemoto("main^2"), atual);
    EXPECT_EQ(r.git(r.tmp.caminho(), {"--git-dir", r.remoto.string(), "log", "-1", "--format=%s", "main"}),
              "ABC-1: Login");

    EXPECT_THROW(g.unir(branch, "ABC-1", "Login", "--upload-pack=x"), ErroGit);
}

// A fresh machine: git has no identity and may not guess one.
TEST(UniaoRevisada, WithoutAGitIdentityTheMachineOneIsUsedAndAnExistingOneIsKept) {
    Repositorios r;
    Git g = r.driver();
    g.clonar(Repositorios::endereco);
    EXPECT_TRUE(g.identidade(g.repositorio()).empty());
    pushed(r, "feature/ABC-2-x", "x.txt");

    r.tmp.escrever("gitconfig", "[user]\n\tuseConfigOnly = true\n\temail = ana@example.com\n[url \"" + r.remoto.string() +
                                    "\"]\n\tinsteadOf = " + Repositorios::endereco + "\n");
    const auto opcoes = g.identidade(g.repositorio());
    ASSERT_EQ(opcoes.size(), 2u);  // the name only: the e-mail stays the person's
    EXPECT_EQ(opcoes[0], "-c");
    EXPECT_EQ(opcoes[1].rfind("user.name=Zentrivo (", 0), 0u) << opcoes[1];

    r.tmp.escrever("gitconfig", "[user]\n\tuseConfigOnly = true\n[url \"" + r.remoto.string() + "\"]\n\tinsteadOf = " +
                                    Repositorios::endereco + "\n");
    EXPECT_EQ(g.unir("feature/ABC-2-x", "ABC-2", "X"), std::nullopt);
    const std::string autor =
        r.git(r.tmp.caminho(), {"--git-dir", r.remoto.string(), "log", "-1", "--format=%cn|%ce", "main"});
    EXPECT_EQ(autor.rfind("Zentrivo (", 0), 0u) << autor;
    EXPECT_TRUE(autor.ends_with(".invalid")) << autor;
}

}  // namespace
}  // namespace zentrivo::teste

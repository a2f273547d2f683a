#include <gtest/gtest.h>

#include "Apoio/Parada.hpp"
#include "Apoio/Repositorios.hpp"

#include <algorithm>

namespace zentrivo::teste {
namespace {

namespace fs = std::filesystem;

class RepositorioTest : public ::testing::Test {
protected:
    void SetUp() override {
        g.clonar(Repositorios::endereco);
    }

    std::string cabeca(const fs::path& pasta) const { return r.git(pasta, {"rev-parse", "HEAD"}); }

    // A card branch pushed from the seed copy, which then goes back to main.
    std::string branchNoRemoto(const std::string& branch, const std::string& arquivo, const std::string& conteudo) {
        r.git(r.semente, {"checkout", "-q", "-b", branch, "origin/main"});
        auto c = r.commit(arquivo, conteudo, "trabalho em " + branch);
        r.git(r.semente, {"push", "-q", "origin", branch});
        r.git(r.semente, {"checkout", "-q", "main"});
        return c;
    }

    Repositorios r;
    Git g = r.driver();
};

TEST_F(RepositorioTest, ClonesOnceAndKeepsTheCloneWhenItExists) {
    EXPECT_EQ(cabeca(g.repositorio()), r.noRemoto("main"));
    EXPECT_EQ(r.git(g.repositorio(), {"config", "remote.origin.url"}), Repositorios::endereco);

    // A repository folder holding ".git" starts no git process: this driver's git would fail.
    Git semGit("/nao/existe/git", g.repositorio(), g.pastas(), "origin", "main");
    EXPECT_NO_THROW(semGit.clonar(Repositorios::endereco));
}

TEST_F(RepositorioTest, ReadOnlyWorktreeIsDetachedAtTheRemoteBaseAndResetEvenWhenDirty) {
    auto nome = Git::pastaDoAgente("analise-main", "maquina/claude-1");
    auto pasta = g.pastaDeLeitura(nome);
    EXPECT_EQ(pasta, r.tmp / "repos" / "analise-main-claude-1");
    EXPECT_EQ(cabeca(pasta), r.noRemoto("main"));
    EXPECT_EQ(r.git(pasta, {"rev-parse", "--abbrev-ref", "HEAD"}), "HEAD");

    // A tracked file changed in the worktree and changed again on the remote: a plain
    // checkout would refuse to switch.
    r.tmp.escrever("repos/analise-main-claude-1/README", "editado pelo agente\n");
    r.tmp.escrever("repos/analise-main-claude-1/solto.txt", "novo\n");
    auto novo = r.commit("README", "segunda versao\n", "segunda");
    r.git(r.semente, {"push", "-q", "origin", "main"});
    g.buscar();

    EXPECT_EQ(g.pastaDeLeitura(nome), pasta);
    EXPECT_EQ(cabeca(pasta), novo);
    EXPECT_EQ(PastaTemporaria::ler(pasta / "README"), "segunda versao\n");
    EXPECT_EQ(r.git(pasta, {"status", "--porcelain", "--untracked-files=no"}), "");

    // A worktree folder deleted by hand leaves a registration behind; the next use drops it.
    fs::remove_all(pasta);
    EXPECT_EQ(g.pastaDeLeitura(nome), pasta);
    EXPECT_EQ(cabeca(pasta), novo);
}

TEST_F(RepositorioTest, NewCardGetsABranchNamedFromItsAccentedTitleAndIsPushed) {
    auto [pasta, branch] = g.pastaDoCard("ABC-12", "Relatório de Vendas");
    EXPECT_EQ(branch, "feature/ABC-12-relatorio-de-vendas");
    EXPECT_EQ(pasta, r.tmp / "repos" / "feature__ABC-12-relatorio-de-vendas");
    EXPECT_EQ(cabeca(pasta), r.noRemoto("main"));
    EXPECT_FALSE(g.haAlteracoesPendentes(pasta));
    EXPECT_EQ(g.commitsAFrente(pasta), 0);

    r.tmp.escrever("repos/feature__ABC-12-relatorio-de-vendas/vendas.txt", "total\n");
    EXPECT_TRUE(g.haAlteracoesPendentes(pasta));
    r.git(pasta, {"add", "-A"});
    r.git(pasta, {"commit", "-q", "-m", "ABC-12: vendas"});
    EXPECT_EQ(g.commitsAFrente(pasta), 1);

    g.enviar(branch, pasta);
    EXPECT_EQ(r.noRemoto(branch), cabeca(pasta));

    // The card goes on on its remote branch, whatever its title says now.
    auto [mesma, mesmaBranch] = g.pastaDoCard("ABC-12", "Outro título");
    EXPECT_EQ(mesma, pasta);
    EXPECT_EQ(mesmaBranch, branch);
}

TEST_F(RepositorioTest, CommitAllTakesNewChangedAndDeletedFilesAndHeadNamesTheCommit) {
    auto [pasta, branch] = g.pastaDoCard("ABC-13", "Tudo");
    const std::string base = g.cabeca(pasta);
    EXPECT_EQ(base, r.noRemoto("main"));
    EXPECT_THROW(g.commitarTudo(pasta, "ABC-13: nada"), ErroGit);  // nothing to commit

    r.tmp.escrever("repos/feature__ABC-13-tudo/novo/arquivo.txt", "novo\n");
    r.tmp.escrever("repos/feature__ABC-13-tudo/README", "mudou\n");
    g.commitarTudo(pasta, "ABC-13: tudo junto");
    EXPECT_FALSE(g.haAlteracoesPendentes(pasta));
    EXPECT_EQ(g.commitsAFrente(pasta), 1);
    EXPECT_EQ(g.cabeca(pasta), cabeca(pasta));
    EXPECT_NE(g.cabeca(pasta), base);
    EXPECT_EQ(r.git(pasta, {"log", "-1", "--format=%s"}), "ABC-13: tudo junto");
    EXPECT_EQ(r.git(pasta, {"show", "--name-status", "--format=", "HEAD"}), "M\tREADME\nA\tnovo/arquivo.txt");

    fs::remove(pasta / "README");
    EXPECT_TRUE(g.haAlteracoesPendentes(pasta));
    g.commitarTudo(pasta, "ABC-13: sem leia-me");
    EXPECT_EQ(r.git(pasta, {"ls-files", "README"}), "");
    EXPECT_EQ(g.commitsAFrente(pasta), 2);
}

TEST_F(RepositorioTest, CardWithABranchOnTheRemoteContinuesItAndFastForwards) {
    auto commit = branchNoRemoto("feature/ABC-7-titulo-antigo", "antigo.txt", "a\n");
    auto [pasta, branch] = g.pastaDoCard("ABC-7", "Título novo");
    EXPECT_EQ(branch, "feature/ABC-7-titulo-antigo");
    EXPECT_EQ(pasta, r.tmp / "repos" / "feature__ABC-7-titulo-antigo");
    EXPECT_EQ(cabeca(pasta), commit);
}

TEST_F(RepositorioTest, CardContinuedOnAnotherMachineAfterTheBaseMovedKeepsItsWorkAndPushes) {
    // Machine A starts the card and pushes its work.
    auto [pastaA, branch] = g.pastaDoCard("ABC-8", "Cadastro");
    r.tmp.escrever("repos/feature__ABC-8-cadastro/cadastro.txt", "de A\n");
    r.git(pastaA, {"add", "-A"});
    r.git(pastaA, {"commit", "-q", "-m", "ABC-8: cadastro"});
    g.enviar(branch, pastaA);
    const auto deA = cabeca(pastaA);

    // Other work lands on the base.
    r.commit("outro.txt", "outro\n", "outro card");
    r.git(r.semente, {"push", "-q", "origin", "main"});

    // Machine B, which never had this card, continues it.
    Git b = r.driver(r.tmp / "maquinaB");
    b.clonar(Repositorios::endereco);
    auto [pastaB, branchB] = b.pastaDoCard("ABC-8", "Título mudou");
    EXPECT_EQ(branchB, branch);
    EXPECT_EQ(cabeca(pastaB), deA);
    EXPECT_EQ(PastaTemporaria::ler(pastaB / "cadastro.txt"), "de A\n");
    EXPECT_EQ(b.commitsAFrente(pastaB), 1);

    r.tmp.escrever("maquinaB/feature__ABC-8-cadastro/cadastro.txt", "de A\ne de B\n");
    r.git(pastaB, {"commit", "-q", "-am", "ABC-8: mais cadastro"});
    EXPECT_NO_THROW(b.enviar(branchB, pastaB));
    EXPECT_EQ(r.noRemoto(branch), cabeca(pastaB));
    EXPECT_EQ(r.git(pastaB, {"rev-list", "--count", deA + "..HEAD"}), "1");
}

TEST_F(RepositorioTest, RemoteBranchOfAKeyIsNotTakenFromALongerKey) {
    branchNoRemoto("feature/ABC-10-dez", "dez.txt", "10\n");
    g.buscar();
    EXPECT_EQ(g.branchRemota("ABC-1"), std::nullopt);
    EXPECT_EQ(g.branchRemota("ABC-10"), "feature/ABC-10-dez");

    branchNoRemoto("feature/ABC-1-um", "um.txt", "1\n");
    g.buscar();
    EXPECT_EQ(g.branchRemota("ABC-1"), "feature/ABC-1-um");
}

TEST_F(RepositorioTest, InvalidKeyWithoutRemoteBranchIsRefused) {
    try {
        g.pastaDoCard("abc-12", "Qualquer");
        FAIL() << "sem erro";
    } catch (const ErroGit& e) {
        EXPECT_EQ(e.description(), "Chave do Jira inválida: abc-12");
    }
}

TEST_F(RepositorioTest, MergeIntoTheBaseMakesAMergeCommitAndLeavesNoMergeWorktree) {
    auto [pasta, branch] = g.pastaDoCard("ABC-12", "Relatório de Vendas");
    r.tmp.escrever("repos/feature__ABC-12-relatorio-de-vendas/vendas.txt", "total\n");
    r.git(pasta, {"add", "-A"});
    r.git(pasta, {"commit", "-q", "-m", "vendas"});
    g.enviar(branch, pasta);

    EXPECT_EQ(g.unir(branch, "ABC-12", "Relatório de Vendas"), std::nullopt);
    auto remoto = r.tmp.caminho();
    EXPECT_EQ(r.git(remoto, {"--git-dir", r.remoto.string(), "log", "-1", "--format=%s", "main"}),
              "ABC-12: Relatório de Vendas");
    EXPECT_EQ(r.git(remoto, {"--git-dir", r.remoto.string(), "rev-list", "--count", "main.." + branch}), "0");
    EXPECT_FALSE(fs::exists(r.tmp / "repos" / "merge-ABC-12"));
}

TEST_F(RepositorioTest, ConflictingMergeGivesTheSentenceAndLeavesNoMergeWorktree) {
    branchNoRemoto("feature/ABC-3-conflito", "README", "versao da branch\n");
    r.commit("README", "versao da main\n", "main mudou");
    r.git(r.semente, {"push", "-q", "origin", "main"});
    auto mainAntes = r.noRemoto("main");

    auto motivo = g.unir("feature/ABC-3-conflito", "ABC-3", "Conflito");
    ASSERT_TRUE(motivo.has_value());
    EXPECT_EQ(motivo->rfind("A branch não pôde ser unida à main: git merge --no-ff -m ABC-3: Conflito "
                            "origin/feature/ABC-3-conflito: ", 0),
              0u)
        << *motivo;
    EXPECT_FALSE(fs::exists(r.tmp / "repos" / "merge-ABC-3"));
    EXPECT_EQ(r.git(g.repositorio(), {"worktree", "list"}).find("merge-ABC-3"), std::string::npos);
    EXPECT_EQ(r.noRemoto("main"), mainAntes);
}

TEST_F(RepositorioTest, PushRefusedByTheRemoteIsReportedByMergeAndThrownByPush) {
    branchNoRemoto("feature/ABC-4-gancho", "gancho.txt", "g\n");
    r.gancho("pre-receive", "#!/bin/sh\necho recusado pelo gancho >&2\nexit 1\n");

    auto motivo = g.unir("feature/ABC-4-gancho", "ABC-4", "Gancho");
    ASSERT_TRUE(motivo.has_value());
    EXPECT_EQ(motivo->rfind("A branch não pôde ser unida à main: git push origin HEAD:main: ", 0), 0u) << *motivo;
    EXPECT_NE(motivo->find("recusado pelo gancho"), std::string::npos) << *motivo;
    EXPECT_FALSE(fs::exists(r.tmp / "repos" / "merge-ABC-4"));

    auto [pasta, branch] = g.pastaDoCard("ABC-5", "Outro");
    r.tmp.escrever("repos/feature__ABC-5-outro/x.txt", "x\n");
    r.git(pasta, {"add", "-A"});
    r.git(pasta, {"commit", "-q", "-m", "x"});
    try {
        g.enviar(branch, pasta);
        FAIL() << "sem erro";
    } catch (const ErroGit& e) {
        EXPECT_EQ(e.description().rfind("git push -u origin feature/ABC-5-outro: ", 0), 0u) << e.description();
        EXPECT_NE(e.description().find("recusado pelo gancho"), std::string::npos);
    }
}

TEST_F(RepositorioTest, MergeThatDoesNotShowOnTheRemoteBaseIsReported) {
    branchNoRemoto("feature/ABC-6-sumiu", "sumiu.txt", "s\n");
    // The remote accepts the push, then puts main back where it was.
    r.gancho("post-receive",
             "#!/bin/sh\nwhile read velho novo ref; do\n"
             "  [ \"$ref\" = refs/heads/main ] && git update-ref refs/heads/main \"$velho\"\n"
             "done\nexit 0\n");
    EXPECT_EQ(g.unir("feature/ABC-6-sumiu", "ABC-6", "Sumiu"), "A branch não aparece na main depois do envio.");
    EXPECT_FALSE(fs::exists(r.tmp / "repos" / "merge-ABC-6"));
}

TEST(RepositorioEnderecos, AddressesAndNamesThatGitWouldReadAsOptionsAreRefusedBeforeGitRuns) {
    Repositorios r;
    auto marca = r.tmp / "executou";
    const std::string comando = "--upload-pack=touch " + marca.string() + ";git-upload-pack";

    try {
        Git("/usr/bin/git", r.tmp / "repos" / "app", r.tmp / "repos", comando, "main");
        FAIL() << "sem erro";
    } catch (const ErroGit& e) {
        EXPECT_EQ(e.description(), "Remoto do git inválido: " + comando);
    }
    try {
        Git("/usr/bin/git", r.tmp / "repos" / "app", r.tmp / "repos", "origin", "--orphan");
        FAIL() << "sem erro";
    } catch (const ErroGit& e) {
        EXPECT_EQ(e.description(), "Branch base do git inválida: --orphan");
    }

    auto g = r.driver();
    const std::string recusados[] = {comando, "-u" + marca.string(), r.remoto.string(), "file://" + r.remoto.string(),
                                     "ext::sh -c touch% " + marca.string(), "http://bitbucket.org/equipe/app.git"};
    for (const auto& url : recusados) {
        SCOPED_TRACE(url);
        try {
            g.clonar(url);
            ADD_FAILURE() << "sem erro";
        } catch (const ErroGit& e) {
            EXPECT_EQ(e.description(), "Endereço do repositório inválido: " + url);
        }
    }
    EXPECT_FALSE(fs::exists(marca));
    EXPECT_FALSE(fs::exists(g.repositorio()));

    // The refusal never echoes the user information of an address.
    try {
        g.clonar("http://ana:s3nh@bitbucket.org/equipe/app.git");
        FAIL() << "sem erro";
    } catch (const ErroGit& e) {
        EXPECT_EQ(e.description(), "Endereço do repositório inválido: http://bitbucket.org/equipe/app.git");
    }
}

std::vector<std::string> entradas(const fs::path& pasta) {
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(pasta)) nomes.push_back(e.path().filename().string());
    std::ranges::sort(nomes);
    return nomes;
}

TEST(RepositorioClone, ACloneKilledAfterGitWroteItLeavesNothingAndTheNextCloneWorks) {
    using namespace std::chrono_literals;
    Repositorios r;
    AvisoDoFilho aviso(r.tmp / "aviso");
    // Real git clones, then the process hangs before it could report success.
    auto roteiro = r.tmp.escrever("roteiro", "avisar " + aviso.caminho().string() + "\nesperar\n");
    auto git = escreverPrograma(r.tmp, "lento/git",
                                "#!/bin/sh\n/usr/bin/git \"$@\" || exit $?\nexec '" + std::string(ZENTRIVO_AGENTE_FALSO) +
                                    "' --roteiro '" + roteiro.string() + "'\n");
    auto g = r.driver();
    auto resultado = pararQuandoAvisar(
        aviso,
        [&](std::stop_token parar) {
            Git(git, g.repositorio(), g.pastas(), "origin", "main", g.cofre(),
                AjustesDoGit{.pedirCredencial = g.pedirCredencial(),
                             .origem = r.ambiente,
                             .trava = r.tmp / "git.lock",
                             .parar = std::move(parar)})
                .clonar(Repositorios::endereco);
        },
        30s);
    ASSERT_TRUE(resultado.grupo);
    EXPECT_TRUE(resultado.aTempo);
    EXPECT_TRUE(fraseDe<ErroGit>(resultado.erro).value_or("").ends_with(": interrompido"));
    EXPECT_EQ(entradas(g.pastas()), std::vector<std::string>{});

    g.clonar(Repositorios::endereco);
    EXPECT_EQ(r.git(g.repositorio(), {"rev-parse", "HEAD"}), r.noRemoto("main"));
    EXPECT_EQ(entradas(g.pastas()), std::vector<std::string>{"app"});
}

TEST(RepositorioClone, LeftoversOfAKilledProcessGoBeforeTheNextCloneAndOthersStay) {
    Repositorios r;
    auto g = r.driver();
    for (const char* nome :
         {".app.clone-0123abcd/.git/HEAD", ".app.clone-0123abcdX/f", ".apx.clone-0123abcd/f", ".worktrees/app/f"}) {
        r.tmp.escrever("repos/" + std::string(nome), "x");
    }
    g.clonar(Repositorios::endereco);
    EXPECT_EQ(entradas(g.pastas()),
              (std::vector<std::string>{".app.clone-0123abcdX", ".apx.clone-0123abcd", ".worktrees", "app"}));
}

TEST(RepositorioClone, APasswordInTheAddressNeverReachesTheClonesConfiguration) {
    Repositorios r;
    r.git(r.tmp.caminho(), {"config", "--file", (r.tmp / "gitconfig").string(), "--add",
                            "url." + r.remoto.string() + ".insteadOf", "https://ana@bitbucket.org/equipe/app.git"});
    auto g = r.driver();
    g.clonar("https://ana:s3nh@bitbucket.org/equipe/app.git");
    EXPECT_EQ(r.git(g.repositorio(), {"config", "remote.origin.url"}), "https://ana@bitbucket.org/equipe/app.git");
    EXPECT_EQ(PastaTemporaria::ler(g.repositorio() / ".git" / "config").find("s3nh"), std::string::npos);

    const std::pair<const char*, const char*> casos[] = {
        {"https://ana:s3nh@bitbucket.org/x", "https://ana@bitbucket.org/x"},
        {"ssh://git:p@w:d@host:22/x", "ssh://git@host:22/x"},
        {"https://ana@bitbucket.org/x:y@z", "https://ana@bitbucket.org/x:y@z"},
        {"https://bitbucket.org/x", "https://bitbucket.org/x"},
        {"git@bitbucket.org:e/r.git", "git@bitbucket.org:e/r.git"},
    };
    for (const auto& [de, para] : casos) EXPECT_EQ(Git::semSenhaNoEndereco(de), para) << de;
}

}  // namespace
}  // namespace zentrivo::teste

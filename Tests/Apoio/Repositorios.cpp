#include "Apoio/Repositorios.hpp"

#include "Apoio/Filho.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zentrivo::teste {

std::shared_ptr<CofreEmMemoria> cofreCom(const std::string& valor) {
    auto c = std::make_shared<CofreEmMemoria>();
    c->guardar(ItensDoCofre::portalBitbucket, valor);
    return c;
}

std::filesystem::path escreverPrograma(const PastaTemporaria& tmp, const std::string& nome, const std::string& texto) {
    auto p = tmp.escrever(nome, texto);
    ::chmod(p.c_str(), 0755);
    return p;
}

Repositorios::Repositorios() {
    remoto = tmp / "remote.git";
    semente = tmp / "semente";
    tmp.escrever("gitconfig", "[user]\n\tname = Teste\n\temail = teste@example.com\n"
                              "[init]\n\tdefaultBranch = main\n"
                              "[advice]\n\tdetachedHead = false\n"
                              "[url \"" + remoto.string() + "\"]\n\tinsteadOf = " + endereco + "\n");
    std::filesystem::create_directories(tmp / "home");
    ambiente = {{"HOME", (tmp / "home").string()},
                {"PATH", "/usr/bin:/bin"},
                {"GIT_CONFIG_GLOBAL", (tmp / "gitconfig").string()},
                {"GIT_CONFIG_NOSYSTEM", "1"},
                {"LANG", "C"},
                {"LC_ALL", "C"}};
    git(tmp.caminho(), {"init", "--bare", "-q", remoto.string()});
    git(tmp.caminho(), {"clone", "-q", remoto.string(), semente.string()});
    commit("README", "primeira linha\n", "inicio");
    git(semente, {"push", "-q", "origin", "main"});
}

std::string Repositorios::git(const std::filesystem::path& pasta, std::vector<std::string> args) const {
    args.insert(args.begin(), "/usr/bin/git");
    auto r = rodarFilho(args, ambiente, "", pasta.string());
    EXPECT_EQ(r.status, 0) << r.erro;
    while (!r.saida.empty() && (r.saida.back() == '\n' || r.saida.back() == ' ')) r.saida.pop_back();
    return r.saida;
}

std::string Repositorios::commit(const std::string& arquivo, const std::string& conteudo,
                                 const std::string& mensagem) const {
    tmp.escrever("semente/" + arquivo, conteudo);
    git(semente, {"add", arquivo});
    git(semente, {"commit", "-q", "-m", mensagem});
    return git(semente, {"rev-parse", "HEAD"});
}

std::string Repositorios::noRemoto(const std::string& ref) const {
    return git(tmp.caminho(), {"--git-dir", remoto.string(), "rev-parse", ref});
}

void Repositorios::gancho(const std::string& nome, const std::string& texto) const {
    escreverPrograma(tmp, "remote.git/hooks/" + nome, texto);
}

Git Repositorios::driver(const std::filesystem::path& pastas) const {
    const auto raiz = pastas.empty() ? tmp / "repos" : pastas;
    return Git("/usr/bin/git", raiz / "app", raiz, "origin", "main", cofreCom("ana\ns3nh@"),
               AjustesDoGit{.pedirCredencial = std::filesystem::path(ZENTRIVO_TRELVASK),
                            .origem = ambiente,
                            .trava = tmp / "git.lock"});
}

}  // namespace zentrivo::teste

#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/Filho.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Git/Git.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"

namespace zentrivo::teste {

// A store holding `valor` as the repository credential.
inline std::shared_ptr<CofreEmMemoria> cofreCom(const std::string& valor) {
    auto c = std::make_shared<CofreEmMemoria>();
    c->guardar(ItensDoCofre::portalBitbucket, valor);
    return c;
}

inline std::filesystem::path escreverPrograma(const PastaTemporaria& tmp, const std::string& nome,
                                              const std::string& texto) {
    auto p = tmp.escrever(nome, texto);
    ::chmod(p.c_str(), 0755);
    return p;
}

// A seeded bare remote, a working copy to push from and a git configuration of their own:
// the clone address https://bitbucket.org/equipe/app.git is redirected to the bare remote,
// so the driver clones, fetches and pushes for real without a network.
class Repositorios {
public:
    static constexpr const char* endereco = "https://bitbucket.org/equipe/app.git";

    Repositorios() {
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

    // Runs the real git in a fixture folder; the test fails on a non-zero exit.
    std::string git(const std::filesystem::path& pasta, std::vector<std::string> args) const {
        args.insert(args.begin(), "/usr/bin/git");
        auto r = rodarFilho(args, ambiente, "", pasta.string());
        EXPECT_EQ(r.status, 0) << r.erro;
        while (!r.saida.empty() && (r.saida.back() == '\n' || r.saida.back() == ' ')) r.saida.pop_back();
        return r.saida;
    }

    // Commits one file in the seed working copy (on its current branch) and gives the commit.
    std::string commit(const std::string& arquivo, const std::string& conteudo, const std::string& mensagem) const {
        tmp.escrever("semente/" + arquivo, conteudo);
        git(semente, {"add", arquivo});
        git(semente, {"commit", "-q", "-m", mensagem});
        return git(semente, {"rev-parse", "HEAD"});
    }

    std::string noRemoto(const std::string& ref) const {
        return git(tmp.caminho(), {"--git-dir", remoto.string(), "rev-parse", ref});
    }

    void gancho(const std::string& nome, const std::string& texto) const {
        escreverPrograma(tmp, "remote.git/hooks/" + nome, texto);
    }

    // The driver of the project "app", with the repository credential stored and the real
    // credential helper, so network commands run with the hand-off.
    // `pastas` is where this machine keeps its clone and worktrees.
    Git driver(const std::filesystem::path& pastas = {}) const {
        const auto raiz = pastas.empty() ? tmp / "repos" : pastas;
        Git g("/usr/bin/git", raiz / "app", raiz, "origin", "main", cofreCom("ana\ns3nh@"),
              std::filesystem::path(ZENTRIVO_TRELVASK));
        g.origem = ambiente;
        g.arquivoDaTrava = tmp / "git.lock";
        return g;
    }

    PastaTemporaria tmp;
    std::filesystem::path remoto;
    std::filesystem::path semente;
    std::map<std::string, std::string> ambiente;
};

}  // namespace zentrivo::teste

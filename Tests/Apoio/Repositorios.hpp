#pragma once

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Git/Git.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zentrivo::teste {

// A store holding `valor` as the repository credential.
std::shared_ptr<CofreEmMemoria> cofreCom(const std::string& valor);

// Writes an executable file in `tmp` and gives its path.
std::filesystem::path escreverPrograma(const PastaTemporaria& tmp, const std::string& nome, const std::string& texto);

// A seeded bare remote, a working copy to push from and a git configuration of their own:
// the clone address https://bitbucket.org/equipe/app.git is redirected to the bare remote,
// so the driver clones, fetches and pushes for real without a network.
class Repositorios {
public:
    static constexpr const char* endereco = "https://bitbucket.org/equipe/app.git";

    Repositorios();

    // Runs the real git in a fixture folder; the test fails on a non-zero exit.
    std::string git(const std::filesystem::path& pasta, std::vector<std::string> args) const;

    // Commits one file in the seed working copy (on its current branch) and gives the commit.
    std::string commit(const std::string& arquivo, const std::string& conteudo, const std::string& mensagem) const;

    std::string noRemoto(const std::string& ref) const;

    void gancho(const std::string& nome, const std::string& texto) const;

    // The driver of the project "app", with the repository credential stored and the real
    // credential helper, so network commands run with the hand-off.
    // `pastas` is where this machine keeps its clone and worktrees.
    Git driver(const std::filesystem::path& pastas = {}) const;

    PastaTemporaria tmp;
    std::filesystem::path remoto;
    std::filesystem::path semente;
    std::map<std::string, std::string> ambiente;
};

}  // namespace zentrivo::teste

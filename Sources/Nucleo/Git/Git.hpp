#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Nucleo/Git/ErroGit.hpp"
#include "Nucleo/Registros/CredencialDoRepositorio.hpp"

namespace zentrivo {

class Cofre;
class Relogio;

// How a git driver is set up; the composition root fills it once.
struct AjustesDoGit {
    // The askpass program for network commands; absent: "trelvask" beside git when executable.
    std::optional<std::filesystem::path> pedirCredencial = std::nullopt;
    // The application's environment that git starts from (read once by the composition root).
    std::map<std::string, std::string> origem = {};
    // The per-user lock file; empty: Git::trava().
    std::filesystem::path trava = {};
    // Stops the running git command (its group is killed) and a wait for the lock.
    std::stop_token parar = {};
    // Paces the looks at a lock held elsewhere; without one the lock is waited for in the
    // kernel, where a stop is seen only once the lock is taken.
    std::shared_ptr<Relogio> relogio = nullptr;
};

// The one way the system runs git: the driver of one project's repository (its clone, the
// folder of its worktrees, the remote and the base branch). Every git process goes through
// `git()`, which runs commands one at a time per user (an flock on a file in the per-user
// temporary folder, shared by every instance of the application), never lets git prompt,
// kills git's process group at the time limit, hands the stored repository credential to
// network commands through the `trelvask` askpass helper, and keeps the password out of
// everything it returns or throws.
//
// A plain value: copy it freely between threads. Remote and base branch are checked when it
// is built, so that no value from outside can reach git as an option.
class Git {
public:
    using Duracao = std::chrono::milliseconds;
    using Ambiente = std::map<std::string, std::string>;

    // Time limit of one git command.
    static constexpr Duracao tempo = std::chrono::seconds(600);
    // How many times `unir` merges and pushes when other pushes keep moving the base.
    static constexpr int tentativasDeUniao = 10;
    // The commands that may talk to the remote; only they get the credential.
    static constexpr std::array<std::string_view, 5> comandosDeRede = {"clone", "fetch", "push", "pull", "ls-remote"};

    // The per-user lock file: the user's temporary folder + "velquora-ztv-git.lock".
    static std::filesystem::path trava();
    // Fixed entries of git's environment; they replace inherited values.
    static const Ambiente& ambiente();

    // Throws ErroGit when `remoto` or `base` is not a name git would take as a branch or
    // remote name (empty, a leading "-", "..", control characters, ...).
    Git(std::filesystem::path programa, std::filesystem::path repositorio, std::filesystem::path pastas,
        std::string remoto, std::string base, std::shared_ptr<Cofre> cofre = nullptr, AjustesDoGit ajustes = {});

    // Where the agents' git lives: its program (absent when there is none) and the helpers
    // folder of the install tree.
    struct Instalacao {
        std::optional<std::filesystem::path> programa{};
        std::filesystem::path auxiliares{};
    };

    // The driver of the agents' git; nothing when there is no git. Without
    // `ajustes.pedirCredencial`, "trelvask" in the helpers folder is used when it is executable
    // (that is where the install tree keeps it; the system git's own folder holds none), else
    // the one beside git, as above.
    static std::optional<Git> comAmbiente(const Instalacao& ambiente, std::filesystem::path repositorio,
                                          std::filesystem::path pastas, std::string remoto, std::string base,
                                          std::shared_ptr<Cofre> cofre = nullptr, AjustesDoGit ajustes = {});

    const std::filesystem::path& programa() const noexcept { return programa_; }
    const std::filesystem::path& repositorio() const noexcept { return repositorio_; }
    const std::filesystem::path& pastas() const noexcept { return pastas_; }
    const std::string& remoto() const noexcept { return remoto_; }
    const std::string& base() const noexcept { return base_; }
    const std::shared_ptr<Cofre>& cofre() const noexcept { return cofre_; }
    const std::optional<std::filesystem::path>& pedirCredencial() const noexcept { return ajustes_.pedirCredencial; }
    const AjustesDoGit& ajustes() const noexcept { return ajustes_; }

    // Runs git with `argumentos` in `pasta` and returns its standard output, trimmed and
    // masked. Throws ErroGit on a time-out (whatever `verificar` says), on a stop ("git <args>:
    // interrompido", also while waiting for the lock), on a non-zero exit when `verificar` is
    // true, when the lock cannot be taken, and when a network command needs the credential
    // helper and there is none; a failed start passes through.
    std::string git(const std::vector<std::string>& argumentos, const std::filesystem::path& pasta,
                    bool verificar = true, Duracao limite = tempo) const;

    // ---- Repository operations (each a short sequence of git() calls) ----

    // Clones `url` (https, ssh:// or user@host:path) into `repositorio`, unless it already
    // holds ".git". Any other address is refused before git runs. The clone appears whole or
    // not at all: git works in a hidden sibling folder, renamed into place on success and
    // removed on failure. A password in the address is left out (the hand-off gives it).
    // One clone of a repository at a time.
    void clonar(const std::string& url) const;
    // Fetches the remote, dropping the remote branches deleted there.
    void buscar() const;
    // A worktree detached at remote/referencia (remote/base without one), reset hard to it
    // on every call: its content always equals that remote reference.
    std::filesystem::path pastaDeLeitura(const std::string& nome,
                                         const std::optional<std::string>& referencia = std::nullopt) const;
    // The card's worktree and branch: the card's branch already on the remote, else a new
    // one named from the key and the title, started from remote/base.
    std::pair<std::filesystem::path, std::string> pastaDoCard(const std::string& chave, const std::string& titulo) const;
    // Whether the worktree has changes, untracked files included.
    bool haAlteracoesPendentes(const std::filesystem::path& pasta) const;
    // Stages every change of the worktree and commits it with `mensagem`, with the machine's
    // identity where git has none (see `identidade`). Throws ErroGit when there is nothing to commit.
    void commitarTudo(const std::filesystem::path& pasta, const std::string& mensagem) const;
    // The commit the worktree is at.
    std::string cabeca(const std::filesystem::path& pasta) const;
    std::int64_t commitsAFrente(const std::filesystem::path& pasta) const;
    void enviar(const std::string& branch, const std::filesystem::path& pasta) const;
    std::optional<std::string> branchRemota(const std::string& chave) const;
    std::filesystem::path pastaDeTrabalho(const std::string& branch, const std::string& origem) const;
    // Merges remote/branch into the base branch through a throw-away worktree and pushes it.
    // Gives nothing on success, or the sentence saying why the branch is not in the base. A
    // push refused because the remote base moved meanwhile is merged and pushed again on the
    // new base (up to `tentativasDeUniao` pushes in all).
    // With `commit` (the reviewed one), that commit is merged, and only while remote/branch
    // still points at it: a branch moved since gives its own sentence and nothing is merged.
    std::optional<std::string> unir(const std::string& branch, const std::string& chave, const std::string& titulo,
                                    const std::optional<std::string>& commit = std::nullopt) const;
    void removerPasta(const std::filesystem::path& pasta) const;
    // The options that give git a committer identity in `pasta` when its configuration has
    // none, so a fresh machine can still commit and merge: for each of user.name and
    // user.email that git lacks, the machine's ("Zentrivo (<host>)", "zentrivo@<host>.invalid").
    // Empty when git has both. Put them before the subcommand.
    std::vector<std::string> identidade(const std::filesystem::path& pasta) const;
    void esquecer(const std::filesystem::path& pasta) const;

    // ---- Naming rules (pure) ----

    std::filesystem::path pasta(const std::string& nome) const;
    static std::string slug(std::string_view texto, std::size_t limite);
    static std::string pastaDoAgente(const std::string& nome, std::string_view dono);
    // Throws ErroGit "Chave do Jira inválida: " + chave when the key is not a Jira key.
    static std::string nomeBranch(const std::string& chave, std::string_view titulo);

    // ---- Checks on values that reach git's command line ----

    // Remote and branch names: git's ref-name rules, and never a leading "-".
    static bool nomeValido(std::string_view nome);
    // Clone addresses: https://, ssh:// or scp-like user@host:path; no blanks or controls.
    static bool enderecoValido(std::string_view url);
    // Drops the user information of every "scheme://user:password@host" in a text.
    static std::string semUsuarioNosEnderecos(std::string_view texto);
    // The address without the password of its user information ("scheme://user@host...").
    static std::string semSenhaNoEndereco(std::string_view url);

private:
    struct Saida {
        std::optional<std::int32_t> codigo = std::nullopt;  // absent when killed at the time limit or stopped
        bool interrompido = false;
        std::string saida = {};
        std::string erro = {};
    };
    using Credencial = CredencialDoRepositorio;

    // The name of clonar's working folders: "." + repository folder name + ".clone-".
    std::string prefixoDoClone() const;
    void removerClonesInacabados() const;
    std::optional<Credencial> credencialPara(const std::vector<std::string>& argumentos) const;
    Saida executar(const std::vector<std::string>& argumentos, const std::filesystem::path& pasta, Duracao limite,
                   const std::optional<Credencial>& credencial) const;
    Ambiente ambienteDoFilho(const std::optional<Credencial>& credencial) const;
    // Fetches and tells whether the remote base is no longer at commit `de`; false when that
    // cannot be told.
    bool baseAndou(const std::string& de) const;
    ErroGit erro(const std::vector<std::string>& argumentos, const std::string& resto,
                 const std::optional<Credencial>& credencial) const;

    std::filesystem::path programa_;
    std::filesystem::path repositorio_;
    std::filesystem::path pastas_;
    std::string remoto_;
    std::string base_;
    std::shared_ptr<Cofre> cofre_;
    AjustesDoGit ajustes_;
};

}  // namespace zentrivo

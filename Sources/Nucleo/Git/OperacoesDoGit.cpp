// The repository operations of Git: short sequences of git() calls, and the naming rules
// of worktree folders and card branches.

#include "Nucleo/Git/Git.hpp"

#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"
#include "Nucleo/Plataforma/Sistema.hpp"
#include "Nucleo/Registros/Card.hpp"

#include <algorithm>
#include <charconv>

namespace zentrivo {

namespace {

bool existe(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// Keys go into folder names, ref names and ref patterns: only the card-key shape passes.
void exigirChave(const std::string& chave) {
    if (!ehChaveDeCard(chave)) throw ErroGit("Chave do Jira inválida: " + chave);
}

std::string aparadoDe(std::string_view s, char c) {
    while (!s.empty() && s.front() == c) s.remove_prefix(1);
    while (!s.empty() && s.back() == c) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

// ---- Naming rules ----

std::filesystem::path Git::pasta(const std::string& nome) const {
    std::string componente;
    for (char c : nome) {
        if (c == '/') componente += "__";
        else componente += c;
    }
    return pastas_ / componente;
}

std::string Git::slug(std::string_view texto, std::size_t limite) {
    std::string ascii = Texto::dobradoAscii(texto);
    // Runs of anything else become one "-"; leading and trailing runs are trimmed anyway.
    std::string r;
    bool separando = false;
    for (char c : ascii) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (separando && !r.empty()) r += '-';
            separando = false;
            r += c;
        } else {
            separando = true;
        }
    }
    r = aparadoDe(std::string_view(r).substr(0, limite), '-');
    return r.empty() ? "card" : r;
}

std::string Git::pastaDoAgente(const std::string& nome, std::string_view dono) {
    auto barra = dono.find('/');
    if (barra == std::string_view::npos || barra + 1 == dono.size()) return nome;
    return nome + "-" + slug(dono.substr(barra + 1), 40);
}

std::string Git::nomeBranch(const std::string& chave, std::string_view titulo) {
    exigirChave(chave);
    return "feature/" + chave + "-" + slug(titulo, 40);
}

// ---- Operations ----

std::string Git::prefixoDoClone() const { return "." + repositorio_.filename().string() + ".clone-"; }

void Git::removerClonesInacabados() const {
    const auto prefixo = prefixoDoClone();
    std::error_code ec;
    for (std::filesystem::directory_iterator i(repositorio_.parent_path(), ec), fim; !ec && i != fim; i.increment(ec)) {
        const auto nome = i->path().filename().string();
        if (!nome.starts_with(prefixo)) continue;
        const auto resto = std::string_view(nome).substr(prefixo.size());
        // Exactly the shape clonar makes, so another repository's folder is never taken.
        if (resto.size() != 8 ||
            !std::ranges::all_of(resto, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
            continue;
        }
        std::error_code apagar;
        std::filesystem::remove_all(i->path(), apagar);
    }
}

void Git::clonar(const std::string& url) const {
    if (existe(repositorio_ / ".git")) return;
    if (!enderecoValido(url)) throw ErroGit("Endereço do repositório inválido: " + semUsuarioNosEnderecos(url));
    auto pai = repositorio_.parent_path();
    std::filesystem::create_directories(pai);
    // A clone killed at its limit or by a stop leaves a half-made ".git"; so git clones into a
    // hidden sibling (no project key begins with ".") that is renamed into place only once the
    // clone succeeded. Leftovers of a killed process go before the next clone.
    removerClonesInacabados();
    const auto provisoria = pai / (prefixoDoClone() + Cripto::hex(Cripto::aleatorios(4)));
    try {
        // "--" keeps the address from being read as an option, whatever it holds. A password
        // in the address would be written into the clone's configuration, which every agent
        // worktree can read: the credential hand-off supplies it instead.
        git({"clone", "--origin", remoto_, "--branch", base_, "--", semSenhaNoEndereco(url), provisoria.string()}, pai);
        std::error_code ec;
        std::filesystem::rename(provisoria, repositorio_, ec);
        if (ec) throw ErroGit("git clone: não consegui pôr o clone em " + repositorio_.string() + ": " + ec.message());
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove_all(provisoria, ec);
        throw;
    }
}

void Git::buscar() const { git({"fetch", "--prune", remoto_}, repositorio_); }

std::filesystem::path Git::pastaDeLeitura(const std::string& nome, const std::optional<std::string>& referencia) const {
    auto destino = pasta(nome);
    const std::string ref = remoto_ + "/" + referencia.value_or(base_);
    if (existe(destino)) {
        // --force: a dirty tracked file (a lockfile rewritten by a review agent's tests)
        // would otherwise refuse the switch for good.
        git({"checkout", "--detach", "--force", ref}, destino);
        git({"reset", "--hard", ref}, destino);
        return destino;
    }
    esquecer(destino);
    git({"worktree", "add", "--detach", destino.string(), ref}, repositorio_);
    return destino;
}

std::pair<std::filesystem::path, std::string> Git::pastaDoCard(const std::string& chave, const std::string& titulo) const {
    exigirChave(chave);
    buscar();
    auto remota = branchRemota(chave);
    const std::string branch = remota ? *remota : nomeBranch(chave, titulo);
    // A card continued here for the first time starts from its remote branch: started from the
    // base, it would lose the card's commits as soon as the base moved on.
    auto destino = pastaDeTrabalho(branch, remota ? branch : base_);
    // An existing worktree catches up with pushes made elsewhere, when it has not diverged.
    if (remota) git({"merge", "--ff-only", remoto_ + "/" + branch}, destino, false);
    return {destino, branch};
}

bool Git::haAlteracoesPendentes(const std::filesystem::path& pasta) const {
    return !git({"status", "--porcelain"}, pasta).empty();
}

void Git::commitarTudo(const std::filesystem::path& pasta, const std::string& mensagem) const {
    git({"add", "-A"}, pasta);
    std::vector<std::string> argumentos = identidade(pasta);
    argumentos.insert(argumentos.end(), {"commit", "-m", mensagem});
    git(argumentos, pasta);
}

std::string Git::cabeca(const std::filesystem::path& pasta) const { return git({"rev-parse", "HEAD"}, pasta); }

std::int64_t Git::commitsAFrente(const std::filesystem::path& pasta) const {
    auto texto = git({"rev-list", "--count", remoto_ + "/" + base_ + "..HEAD"}, pasta);
    std::int64_t n = 0;
    auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
    if (ec != std::errc() || fim != texto.data() + texto.size()) return 0;
    return n;
}

void Git::enviar(const std::string& branch, const std::filesystem::path& pasta) const {
    git({"push", "-u", remoto_, branch}, pasta);
}

std::optional<std::string> Git::branchRemota(const std::string& chave) const {
    exigirChave(chave);
    // The "-" after the key keeps ABC-1 from finding the branches of ABC-10.
    auto saida = git({"branch", "-r", "--list", remoto_ + "/feature/" + chave + "-*"}, repositorio_);
    auto inicio = saida.find_first_not_of(" \t\r\n\v\f");
    if (inicio == std::string::npos) return std::nullopt;
    auto fim = saida.find_first_of(" \t\r\n\v\f", inicio);
    auto primeira = saida.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
    if (primeira.size() <= remoto_.size() + 1) return std::string();
    return primeira.substr(remoto_.size() + 1);
}

std::filesystem::path Git::pastaDeTrabalho(const std::string& branch, const std::string& origem) const {
    auto destino = pasta(branch);
    if (existe(destino)) return destino;
    esquecer(destino);
    if (!git({"branch", "--list", branch}, repositorio_).empty()) {
        git({"worktree", "add", destino.string(), branch}, repositorio_);
    } else {
        git({"worktree", "add", "-b", branch, destino.string(), remoto_ + "/" + origem}, repositorio_);
    }
    return destino;
}

std::optional<std::string> Git::unir(const std::string& branch, const std::string& chave, const std::string& titulo,
                                     const std::optional<std::string>& commit) const {
    exigirChave(chave);
    buscar();
    const std::string remota = remoto_ + "/" + branch;
    if (commit) {
        if (commit->empty() || commit->find_first_not_of("0123456789abcdef") != std::string::npos) {
            throw ErroGit("Commit do git inválido: " + *commit);
        }
        // The reviewed commit is what gets merged; a push made during the review is not.
        const auto agora = git({"rev-parse", "--verify", "--quiet", remota + "^{commit}"}, repositorio_, false);
        if (agora != *commit) return "A branch mudou durante a revisão: " + remota + " não está mais no commit revisado.";
    }
    const std::string alvo = commit.value_or(remota);
    std::filesystem::path destino;
    for (int tentativa = 1;; ++tentativa) {
        destino = pastaDeLeitura("merge-" + chave);
        const std::string sobre = cabeca(destino);
        bool enviando = false;
        try {
            std::vector<std::string> argumentos = identidade(destino);
            argumentos.insert(argumentos.end(), {"merge", "--no-ff", "-m", chave + ": " + titulo, alvo});
            git(argumentos, destino);
            enviando = true;
            git({"push", remoto_, "HEAD:" + base_}, destino);
            break;
        } catch (const ErroGit& falha) {
            try {
                git({"merge", "--abort"}, destino, false);
            } catch (const std::exception&) {
            }
            // Another machine merged another card between our fetch and our push: the refusal
            // says nothing about this branch, so it is merged again on top of the new base.
            if (enviando && tentativa < tentativasDeUniao && baseAndou(sobre)) continue;
            try {
                removerPasta(destino);
            } catch (const std::exception&) {
            }
            return "A branch não pôde ser unida à " + base_ + ": " + falha.description();
        }
    }
    try {
        removerPasta(destino);
    } catch (const std::exception&) {
    }
    buscar();
    auto faltam = git({"rev-list", "--count", remoto_ + "/" + base_ + ".." + alvo}, repositorio_);
    if (faltam == "0") return std::nullopt;
    return "A branch não aparece na " + base_ + " depois do envio.";
}

bool Git::baseAndou(const std::string& de) const {
    try {
        buscar();
        return git({"rev-parse", "--verify", "--quiet", remoto_ + "/" + base_ + "^{commit}"}, repositorio_, false) != de;
    } catch (const ErroGit&) {
        return false;
    }
}

std::vector<std::string> Git::identidade(const std::filesystem::path& pasta) const {
    std::vector<std::string> opcoes;
    const bool semNome = git({"config", "--get", "user.name"}, pasta, false).empty();
    const bool semEmail = git({"config", "--get", "user.email"}, pasta, false).empty();
    if (!semNome && !semEmail) return opcoes;
    const std::string host = Sistema::nomeDoHost();
    const std::string maquina = host.empty() ? "localhost" : slug(host, 63);
    if (semNome) opcoes.insert(opcoes.end(), {"-c", "user.name=Zentrivo (" + maquina + ")"});
    if (semEmail) opcoes.insert(opcoes.end(), {"-c", "user.email=zentrivo@" + maquina + ".invalid"});
    return opcoes;
}

void Git::removerPasta(const std::filesystem::path& pasta) const {
    if (!existe(pasta)) return;
    git({"worktree", "remove", "--force", pasta.string()}, repositorio_);
}

void Git::esquecer(const std::filesystem::path& pasta) const {
    std::filesystem::create_directories(pastas_);
    git({"worktree", "remove", "--force", pasta.string()}, repositorio_, false);
}

}  // namespace zentrivo

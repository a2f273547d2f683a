/*
 * Finds, cleans and switches the folder tree that holds one program tree per version. doPrograma
 * recognises the tree from the program's own path and gives nothing unless folders, link and
 * ownership all fit. An update calls preparar, which unpacks into a hidden folder and renames it
 * into place, and then trocar, which refuses a version whose folder isn't there. The file system
 * is the only shared state: the "atual" link says which version is current, and limpar removes
 * what the other steps leave over.
 */
#include "Nucleo/Atualizacao/ArvoreDeVersoes.hpp"

#include "Nucleo/Atualizacao/Atualizacao.hpp"
#include "Nucleo/Atualizacao/Pacote.hpp"
#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Plataforma/Descritor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zentrivo {

namespace fs = std::filesystem;

namespace {

const Logger& registro() { return Registro::canal<"atualizacao">(); }

// lstat doesn't follow links, so a link to a folder fails here. The mask 022 covers the write bits
// of group and others: mode 0755 passes, 0775 doesn't.
bool somenteNosso(const fs::path& pasta) {
    struct stat st {};
    return ::lstat(pasta.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 022) == 0;
}

// A rename or a new link is an entry in its folder, so the folder itself must be flushed for the
// change to survive a power loss.
void sincronizar(const fs::path& pasta) {
    Descritor d(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d.aberto() || ::fsync(d.fd()) != 0)
        throw fs::filesystem_error("fsync", pasta, std::error_code(errno, std::generic_category()));
}

// Compares as numbers, group by group, with missing groups as 0: 1.9 is below 1.10, and neither of
// 1.2 and 1.2.0 is below the other.
bool menor(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y;
    }
    return false;
}

}  // namespace

std::optional<ArvoreDeVersoes> ArvoreDeVersoes::doPrograma(const fs::path& programa) {
    // Climbs from the file: /r/versoes/1.2.0/bin/X gives the bin folder, the tree 1.2.0, then
    // "versoes", whose parent /r becomes the root.
    const fs::path bin = programa.parent_path();
    const fs::path arvore = bin.parent_path();
    const fs::path versoes = arvore.parent_path();
    if (bin.filename() != "bin" || versoes.filename() != "versoes" || arvore.filename().empty()) return std::nullopt;
    ArvoreDeVersoes a(versoes.parent_path());
    std::error_code erro;
    if (!fs::is_symlink(a.atual(), erro)) return std::nullopt;
    const fs::path alvo = fs::canonical(a.atual(), erro);
    // Both sides are made canonical because the link is relative and the path may hold other
    // links. A program started from a tree that is no longer current gets nothing.
    if (erro || alvo != fs::canonical(arvore, erro) || erro) return std::nullopt;
    if (!somenteNosso(a.raiz()) || !somenteNosso(versoes)) return std::nullopt;
    return a;
}

std::optional<ArvoreDeVersoes> ArvoreDeVersoes::destePrograma() {
    std::error_code erro;
    // The kernel gives the path with links already resolved, so a start through "atual" still
    // shows the real version folder that doPrograma looks for.
    const fs::path programa = fs::read_symlink("/proc/self/exe", erro);
    if (erro) return std::nullopt;
    return doPrograma(programa);
}

std::optional<std::string> ArvoreDeVersoes::versaoAtual() const {
    std::error_code erro;
    // Reads the link's text without following it: "versoes/1.10.2" gives "1.10.2" even if that
    // folder is gone.
    const fs::path alvo = fs::read_symlink(atual(), erro);
    if (erro || alvo.filename().empty()) return std::nullopt;
    return alvo.filename().string();
}

// Removes every ".parcial-" folder, including one that is still being filled, so it must not run
// while preparar is working. Paths are gathered first and deleted after the walk, so the folder
// doesn't change under the iterator.
void ArvoreDeVersoes::limpar() const noexcept {
    try {
        std::error_code erro;
        fs::remove(raiz_ / "atual.novo", erro);
        const auto corrente = versaoAtual();
        const auto numeroCorrente = corrente ? Atualizacao::versaoNumerica(*corrente) : std::nullopt;
        std::optional<std::pair<std::vector<std::uint32_t>, fs::path>> anterior;
        std::vector<fs::path> remover;
        std::vector<std::pair<std::vector<std::uint32_t>, fs::path>> arvores;
        for (const auto& entrada : fs::directory_iterator(versoes())) {
            const std::string nome = entrada.path().filename().string();
            if (nome.starts_with(".")) {
                // Our own hidden leftovers: ".<v>.parcial-XXXXXX" and ".pacote-XXXXXX".
                if (nome.find(".parcial-") != std::string::npos || nome.starts_with(".pacote-"))
                    remover.push_back(entrada.path());
                continue;
            }
            if (nome == corrente) continue;
            if (auto n = Atualizacao::versaoNumerica(nome)) arvores.emplace_back(std::move(*n), entrada.path());
        }
        for (auto& [numero, caminho] : arvores) {
            const bool abaixo = numeroCorrente && menor(numero, *numeroCorrente);
            // Keeps the highest number below the current one. With 1.10.0 current and 1.8.0,
            // 1.9.0, 1.11.0 found in that order, 1.8.0 is kept at first, then displaced by 1.9.0,
            // and 1.11.0 goes because it isn't below, even if it was staged but never switched to.
            if (abaixo && (!anterior || menor(anterior->first, numero))) {
                if (anterior) remover.push_back(anterior->second);
                anterior = {numero, caminho};
            } else {
                remover.push_back(caminho);
            }
        }
        for (const auto& caminho : remover) {
            fs::remove_all(caminho, erro);
            if (erro) registro().aviso("não foi possível remover {}: {}", caminho.string(), erro.message());
        }
    } catch (const std::exception& e) {
        registro().aviso("a limpeza das versões falhou: {}", e.what());
    }
}

void ArvoreDeVersoes::preparar(std::string_view versao, const fs::path& pacote, std::stop_token parar) const {
    // Also keeps the name fit for a path: only digits and single dots get through, so it can't
    // hold "/" or "..".
    if (!Atualizacao::versaoNumerica(versao)) throw Erro("a versão do pacote não é legível");
    const std::string nome(versao);
    // The final tree is deleted before the rename below, which would take away the tree in use if
    // this were the current version.
    if (versaoAtual() == nome) throw Erro("a versão " + nome + " já é a atual");
    // Made inside "versoes" so that the later rename stays on one file system. The leading dot and
    // ".parcial-" are what limpar looks for after an interrupted run.
    std::string modelo = (versoes() / ("." + nome + ".parcial-XXXXXX")).string();
    if (!::mkdtemp(modelo.data()))
        throw fs::filesystem_error("mkdtemp", versoes(), std::error_code(errno, std::generic_category()));
    const fs::path parcial = modelo;
    try {
        Pacote::desempacotar(pacote, parcial, parar);
        struct stat st {};
        const fs::path programa = parcial / "bin" / nomeDoPrograma;
        // With lstat, a link named like the program is refused; it must be a regular file that its
        // owner may execute.
        if (::lstat(programa.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
            throw Erro("o pacote não tem o programa bin/ZentrivoNativo");
        // mkdtemp creates the folder as 0700; this opens it to 0755 before it gets its final name.
        fs::permissions(parcial, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
        const fs::path final = versoes() / nome;
        // A rename can't replace a folder that has contents, so an earlier staged tree must go
        // first.
        fs::remove_all(final);
        fs::rename(parcial, final);
        sincronizar(versoes());
    } catch (...) {
        std::error_code erro;
        // The error_code form doesn't throw, so the first failure is the one passed on.
        fs::remove_all(parcial, erro);
        throw;
    }
}

void ArvoreDeVersoes::trocar(std::string_view versao) const {
    if (!Atualizacao::versaoNumerica(versao)) throw Erro("a versão do pacote não é legível");
    const std::string nome(versao);
    if (!fs::is_directory(versoes() / nome)) throw Erro("a versão " + nome + " não está preparada");
    const fs::path novo = raiz_ / "atual.novo";
    std::error_code erro;
    // A link left by an interrupted switch would make create_symlink fail. Finding none is the
    // normal case, so the error is ignored.
    fs::remove(novo, erro);
    // The target is relative to the root, so the link still holds if the whole root is moved.
    fs::create_symlink(fs::path("versoes") / nome, novo);
    // rename(2) replaces the old link in one step.
    fs::rename(novo, atual());
    sincronizar(raiz_);
}

}  // namespace zentrivo

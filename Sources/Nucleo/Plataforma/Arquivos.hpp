#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Files and folders of the application. Failures throw std::filesystem::filesystem_error
// carrying the path and the system's error code.
namespace zentrivo::Arquivos {

// Replaces `destino` atomically with `conteudo`, readable by the owner only (0600): a temporary
// file is created 0600 next to it (same folder, so same file system), written, flushed to disk,
// renamed over the target, and the folder is flushed. Readers see the old file or the new one,
// never a part; a crash leaves the old file whole. On failure the temporary file is removed and
// the old file is untouched. The folder must exist.
void gravarAtomico(const std::filesystem::path& destino, std::string_view conteudo);

// The same replacement written piece by piece, for a file too large to build whole in memory
// first: the temporary file is created with the object, `escrever` appends to it, `concluir`
// flushes it and puts it in place. Dropped before `concluir` (or after a failure), the temporary
// file is removed and `destino` is untouched.
class GravacaoAtomica {
public:
    explicit GravacaoAtomica(std::filesystem::path destino);
    ~GravacaoAtomica();
    GravacaoAtomica(const GravacaoAtomica&) = delete;
    GravacaoAtomica& operator=(const GravacaoAtomica&) = delete;

    void escrever(std::string_view pedaco);
    void concluir();

private:
    std::filesystem::path destino_;
    std::filesystem::path temporario_;
    int fd_ = -1;
};

// Creates a new file readable and writable by its owner only (0600) and writes `conteudo`.
// An existing name, a symbolic link included, is refused, so the file cannot be taken over.
void criarPrivado(const std::filesystem::path& arquivo, std::string_view conteudo);

// The whole content of a file; nothing when it does not exist. Any other failure (a folder,
// no permission, a read error) throws.
std::optional<std::string> ler(const std::filesystem::path& arquivo);

// The same read for callers to whom a missing and an unreadable file mean the same thing:
// nothing on any failure. A caller that writes the file back must use `ler`, so that a file it
// could not read is never replaced as if it were missing.
std::optional<std::string> lerOuNada(const std::filesystem::path& arquivo) noexcept;

// The same read for a file that must exist: a missing one throws too, with `ausente` as what
// failed.
std::string lerExigido(const std::filesystem::path& arquivo, const char* ausente);

// Makes sure `pasta` is a private folder of this user: created 0700 (parents as needed) when
// missing; an existing one must be a real folder (not a symbolic link) owned by this user, and
// access by group or others is removed. Throws when it is not ours. Returns `pasta`.
std::filesystem::path garantirPastaPrivada(const std::filesystem::path& pasta);

// The data folder: "${XDG_DATA_HOME:-~/.local/share}/Velquora Zentrivo" (a relative
// XDG_DATA_HOME is ignored), created 0700 when missing.
std::filesystem::path pastaDeDados();

// The per-user temporary folder: $XDG_RUNTIME_DIR when it is an absolute, private folder owned
// by this user; otherwise "/tmp/velquora-zentrivo-<uid>", created 0700 and checked as by
// garantirPastaPrivada. Never a shared name in /tmp.
std::filesystem::path pastaTemporaria();

// This user's home folder: $HOME when absolute, else the user database's entry; nothing when
// neither gives one.
std::optional<std::filesystem::path> pastaPessoal();

// A regular file (after links) this process may run.
bool executavel(const std::filesystem::path& arquivo);

// Removes `caminho` and everything under it when the scope ends, whatever the outcome; a failure
// is ignored. An empty path removes nothing.
struct RemoverAoSair {
    std::filesystem::path caminho;

    ~RemoverAoSair();
};

}  // namespace zentrivo::Arquivos

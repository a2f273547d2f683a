/*
 * Reads and writes whole files through POSIX calls and finds the folders the program uses.
 * GravacaoAtomica writes to a temporary neighbour and puts it in place only in concluir, so
 * readers see the old content or the new, never a mixture. Failures are thrown as filesystem_error
 * with the errno of the failed call, except where a function answers with an optional or a bool.
 * Folder checks use lstat, so a symbolic link is not taken for a private folder.
 */
#include "Nucleo/Plataforma/Arquivos.hpp"

#include "Nucleo/Plataforma/Descritor.hpp"
#include "Nucleo/Plataforma/Sistema.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace zentrivo::Arquivos {

namespace fs = std::filesystem;

namespace {

// The default argument reads errno at the call, so nothing that may change errno should come
// between the failed call and this one.
[[noreturn]] void falhar(const char* oQue, const fs::path& caminho, int erro = errno) {
    throw fs::filesystem_error(oQue, caminho, std::error_code(erro, std::generic_category()));
}

void escreverTudo(int fd, std::string_view conteudo, const fs::path& caminho) {
    const char* p = conteudo.data();
    std::size_t faltam = conteudo.size();
    while (faltam > 0) {
        // write may take only part of the data, so the loop moves on by what was accepted; an
        // interrupted call is simply repeated.
        ssize_t n = ::write(fd, p, faltam);
        if (n < 0) {
            if (errno == EINTR) continue;
            falhar("write", caminho);
        }
        p += n;
        faltam -= static_cast<std::size_t>(n);
    }
}

void sincronizarPasta(const fs::path& pasta) {
    Descritor d(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd() < 0) falhar("open", pasta);
    if (::fsync(d.fd()) != 0) falhar("fsync", pasta);
}

fs::path pastaPessoalExigida() {
    if (auto pasta = pastaPessoal()) return *pasta;
    throw fs::filesystem_error("no home folder", std::error_code(ENOENT, std::generic_category()));
}

// True when `pasta` is a real folder of ours that nobody else can enter.
bool ehPrivada(const fs::path& pasta) {
    struct stat st {};
    // Any permission bit for group or others disqualifies the folder, so 0700 passes and 0750 does
    // not.
    return ::lstat(pasta.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

GravacaoAtomica::GravacaoAtomica(fs::path destino) : destino_(std::move(destino)) {
    fs::path pasta = destino_.parent_path();
    if (pasta.empty()) pasta = ".";
    // The temporary sits in the destination's own folder because rename cannot cross filesystems.
    // For "dados.json" the name is ".dados.json." plus six generated characters.
    std::string modelo = (pasta / ("." + destino_.filename().string() + ".XXXXXX")).string();
    // mkostemp creates the file 0600 with O_EXCL, so the name cannot be taken over.
    fd_ = ::mkostemp(modelo.data(), O_CLOEXEC);
    if (fd_ < 0) falhar("mkostemp", destino_);
    temporario_ = modelo;
}

GravacaoAtomica::~GravacaoAtomica() {
    if (fd_ >= 0) ::close(fd_);
    // Without a completed concluir this drops the temporary and leaves the destination untouched;
    // afterwards the name is empty and nothing is removed.
    if (!temporario_.empty()) ::unlink(temporario_.c_str());
}

void GravacaoAtomica::escrever(std::string_view pedaco) {
    if (fd_ < 0) throw std::logic_error("gravação atômica já concluída");
    escreverTudo(fd_, pedaco, temporario_);
}

void GravacaoAtomica::concluir() {
    if (fd_ < 0) throw std::logic_error("gravação atômica já concluída");
    // The content must reach the disk before the rename, or a power loss could leave the new name
    // on incomplete data.
    if (::fsync(fd_) != 0) falhar("fsync", temporario_);
    // Ownership is given up before close, so the destructor does not close the same number again
    // if close reports an error.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) falhar("close", temporario_);
    if (::rename(temporario_.c_str(), destino_.c_str()) != 0) falhar("rename", destino_);
    temporario_.clear();
    // The new name is in place; make it survive a power loss.
    fs::path pasta = destino_.parent_path();
    // If this throws, the new content is already under the final name; only its survival of a
    // power loss is uncertain.
    sincronizarPasta(pasta.empty() ? fs::path(".") : pasta);
}

void gravarAtomico(const fs::path& destino, std::string_view conteudo) {
    GravacaoAtomica gravacao(destino);
    gravacao.escrever(conteudo);
    gravacao.concluir();
}

void criarPrivado(const fs::path& arquivo, std::string_view conteudo) {
    // O_EXCL makes an existing name an error, so this never overwrites. Use gravarAtomico to
    // replace a file.
    Descritor d(::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (d.fd() < 0) falhar("open", arquivo);
    escreverTudo(d.fd(), conteudo, arquivo);
    // Closed by hand so that an error reported by close is not lost.
    if (::close(d.soltar()) != 0) falhar("close", arquivo);
}

std::optional<std::string> ler(const fs::path& arquivo) {
    Descritor d(::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC));
    if (d.fd() < 0) {
        // Only a missing file gives nothing; a refused permission, for example, throws. An empty
        // file gives empty text.
        if (errno == ENOENT) return std::nullopt;
        falhar("open", arquivo);
    }
    std::string conteudo;
    char bloco[65536];
    for (;;) {
        const ssize_t lidos = ::read(d.fd(), bloco, sizeof bloco);
        if (lidos == 0) break;
        if (lidos < 0) {
            if (errno == EINTR) continue;
            falhar("read", arquivo);
        }
        conteudo.append(bloco, static_cast<std::size_t>(lidos));
    }
    return conteudo;
}

std::string lerExigido(const fs::path& arquivo, const char* ausente) {
    auto texto = ler(arquivo);
    // The caller's text becomes the exception's message, with the path and "no such file" added.
    if (!texto) throw fs::filesystem_error(ausente, arquivo, std::make_error_code(std::errc::no_such_file_or_directory));
    return std::move(*texto);
}

// For callers that treat an unreadable file like a missing one.
std::optional<std::string> lerOuNada(const fs::path& arquivo) noexcept {
    try {
        return ler(arquivo);
    } catch (...) {
        return std::nullopt;
    }
}

fs::path garantirPastaPrivada(const fs::path& pasta) {
    if (!fs::exists(fs::symlink_status(pasta))) {
        if (pasta.has_parent_path()) fs::create_directories(pasta.parent_path());
        // EEXIST is accepted because another process may create the folder between the check and
        // this call; the checks below then judge what is really there.
        if (::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) falhar("mkdir", pasta);
    }
    struct stat st {};
    if (::lstat(pasta.c_str(), &st) != 0) falhar("lstat", pasta);
    if (!S_ISDIR(st.st_mode)) falhar("not a private folder", pasta, ENOTDIR);
    if (st.st_uid != ::getuid()) falhar("not a private folder", pasta, EPERM);
    // Removes group and other access and adds no owner bits: 0755 becomes 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(pasta.c_str(), st.st_mode & 0700) != 0) falhar("chmod", pasta);
    return pasta;
}

fs::path pastaDeDados() {
    fs::path base;
    // A relative XDG_DATA_HOME is ignored, as the XDG specification asks.
    if (const char* dados = std::getenv("XDG_DATA_HOME"); dados && *dados == '/') base = dados;
    else base = pastaPessoalExigida() / ".local" / "share";
    fs::path pasta = base / "Velquora Zentrivo";
    fs::create_directories(base);
    if (::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) falhar("mkdir", pasta);
    return pasta;
}

fs::path pastaTemporaria() {
    // The runtime folder is used only when it passes ehPrivada. Otherwise user 1000 gets
    // /tmp/velquora-zentrivo-1000, and garantirPastaPrivada throws if that name belongs to someone
    // else.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && ehPrivada(runtime)) return runtime;
    return garantirPastaPrivada(fs::path("/tmp") / ("velquora-zentrivo-" + std::to_string(::getuid())));
}

std::optional<fs::path> pastaPessoal() {
    // An absolute HOME wins over the account's own entry, so a caller can redirect the folder
    // through the environment.
    if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home);
    if (auto usuario = Sistema::usuario(); usuario && !usuario->pastaPessoal.empty()) return fs::path(usuario->pastaPessoal);
    return std::nullopt;
}

bool executavel(const fs::path& arquivo) {
    struct stat st {};
    // The regular file test is needed because folders usually carry execute permission too. stat
    // follows links, so a link to a program counts.
    return ::stat(arquivo.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(arquivo.c_str(), X_OK) == 0;
}

RemoverAoSair::~RemoverAoSair() {
    std::error_code erro;
    // Removes a whole tree, and an empty path means there is nothing to remove. Filesystem errors
    // are ignored, since a destructor must not throw.
    if (!caminho.empty()) fs::remove_all(caminho, erro);
}

}  // namespace zentrivo::Arquivos

#include "Nucleo/Agentes/AmbienteDosAgentes.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace zentrivo {

namespace fs = std::filesystem;

namespace {

bool executavel(const fs::path& arquivo) {
    struct stat st {};
    return ::stat(arquivo.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(arquivo.c_str(), X_OK) == 0;
}

bool existe(const fs::path& caminho) {
    std::error_code erro;
    return fs::exists(caminho, erro);
}

}  // namespace

std::optional<fs::path> AmbienteDosAgentes::git() const {
    if (executavel(programaDoGit)) return programaDoGit;
    return std::nullopt;
}

fs::path AmbienteDosAgentes::pastaDosAgentes() const { return home / ".local" / "bin"; }

std::optional<fs::path> AmbienteDosAgentes::caminho(Ferramenta ferramenta) const {
    std::string nome(rawValue(ferramenta));
    for (const fs::path& candidato : {home / ".local" / "bin" / nome, home / ".grok" / "bin" / nome}) {
        if (executavel(candidato)) return candidato;
    }
    return std::nullopt;
}

std::optional<std::string> AmbienteDosAgentes::path() const {
    if (!git()) return std::nullopt;
    return auxiliares.string() + ":" + (home / ".local" / "bin").string() + ":" + (home / ".grok" / "bin").string() +
           ":" + std::string(pathDoSistema);
}

std::map<std::string, std::string> AmbienteDosAgentes::variaveisDoGit() const {
    std::map<std::string, std::string> r;
    if (!executavel(auxiliares / "git-upload-pack")) return r;
    r["GIT_EXEC_PATH"] = auxiliares.string();
    fs::path modelos = auxiliares.parent_path() / "share" / "git-core" / "templates";
    if (existe(modelos)) r["GIT_TEMPLATE_DIR"] = modelos.string();
    return r;
}

fs::path AmbienteDosAgentes::auxiliaresDaInstalacao() {
    std::error_code erro;
    fs::path programa = fs::read_symlink("/proc/self/exe", erro);
    return programa.parent_path().parent_path() / "libexec" / "velquora-zentrivo";
}

AmbienteDosAgentes AmbienteDosAgentes::daAplicacao() {
    fs::path home;
    if (const char* h = std::getenv("HOME"); h && *h == '/') {
        home = h;
    } else {
        passwd pw{};
        passwd* achado = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &achado) == 0 && achado && pw.pw_dir)
            home = pw.pw_dir;
    }
    return AmbienteDosAgentes{.auxiliares = auxiliaresDaInstalacao(), .home = home};
}

std::string arquiteturaDaMaquina() {
    utsname u{};
    if (::uname(&u) != 0) return "";
    std::string maquina = u.machine;
    if (maquina == "arm64") return "aarch64";
    return maquina;
}

}  // namespace zentrivo

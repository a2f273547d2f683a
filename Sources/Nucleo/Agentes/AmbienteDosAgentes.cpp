#include "Nucleo/Agentes/AmbienteDosAgentes.hpp"

#include "Nucleo/Plataforma/Arquivos.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <system_error>

namespace zentrivo {

namespace fs = std::filesystem;

namespace {

bool existe(const fs::path& caminho) {
    std::error_code erro;
    return fs::exists(caminho, erro);
}

}  // namespace

std::optional<fs::path> AmbienteDosAgentes::git() const {
    if (Arquivos::executavel(programaDoGit)) return programaDoGit;
    return std::nullopt;
}

fs::path AmbienteDosAgentes::pastaDosAgentes() const { return home / ".local" / "bin"; }

std::optional<fs::path> AmbienteDosAgentes::caminho(Ferramenta ferramenta) const {
    std::string nome(rawValue(ferramenta));
    for (const fs::path& candidato : {home / ".local" / "bin" / nome, home / ".grok" / "bin" / nome}) {
        if (Arquivos::executavel(candidato)) return candidato;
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
    if (!Arquivos::executavel(auxiliares / "git-upload-pack")) return r;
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
    const fs::path home = Arquivos::pastaPessoal().value_or(fs::path());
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

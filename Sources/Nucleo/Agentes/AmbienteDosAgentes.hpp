#pragma once

#include "Nucleo/Registros/Ferramenta.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// Where the agents' git and tools live and the search path they run under. Every answer is
// read from the file system when asked, so a tool installed meanwhile is found next time.
//
// On Linux the helpers folder is the install tree's "libexec/velquora-zentrivo" (it holds the
// credential helper) and the agents' git is the system git. An "executable file" is a regular
// file (symbolic links followed) that this user may execute.
struct AmbienteDosAgentes {
    static constexpr std::string_view pathDoSistema = "/usr/bin:/bin:/usr/sbin:/sbin";

    std::filesystem::path auxiliares{};
    std::filesystem::path home{};
    // The git program the agents and the git driver use; tests point it elsewhere.
    std::filesystem::path programaDoGit = "/usr/bin/git";

    // `programaDoGit` when it is an executable file.
    std::optional<std::filesystem::path> git() const;
    // "~/.local/bin": where the Codex program is installed.
    std::filesystem::path pastaDosAgentes() const;
    // The first executable file of "~/.local/bin/<tool>", "~/.grok/bin/<tool>"; nothing else
    // is searched.
    std::optional<std::filesystem::path> caminho(Ferramenta ferramenta) const;
    // "<auxiliares>:~/.local/bin:~/.grok/bin:/usr/bin:/bin:/usr/sbin:/sbin", absent without git.
    std::optional<std::string> path() const;
    // "GIT_EXEC_PATH" (the helpers folder) and, when "<parent>/share/git-core/templates"
    // exists, "GIT_TEMPLATE_DIR", only when the helpers folder holds a git installation
    // (an executable "git-upload-pack"). With the system git this is empty: pointing
    // GIT_EXEC_PATH elsewhere would hide git's own helper programs (https transport).
    std::map<std::string, std::string> variaveisDoGit() const;

    // The helpers folder of the running program's install tree: "<prefix>/libexec/
    // velquora-zentrivo" for a program in "<prefix>/bin" (the build tree has the same shape).
    static std::filesystem::path auxiliaresDaInstalacao();
    // The application's value: the install tree's helpers folder and $HOME (or the password
    // database's home folder when HOME is unset or relative).
    static AmbienteDosAgentes daAplicacao();
};

// "x86_64" or "aarch64" ("arm64" counts as "aarch64"); another machine name as the kernel
// gives it.
std::string arquiteturaDaMaquina();

}  // namespace zentrivo

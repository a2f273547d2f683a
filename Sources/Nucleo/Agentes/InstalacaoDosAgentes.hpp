#pragma once

#include "Nucleo/Agentes/AmbienteDosAgentes.hpp"
#include "Nucleo/Agentes/ErroDaInstalacao.hpp"
#include "Nucleo/Plataforma/Rede.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo {

// The pinned Codex release: its tag and the SHA-256 (64 lower-case hex digits) of its Linux
// archive per architecture. An architecture without a verified digest is not installed.
struct VersaoDoCodex {
    std::string versao;
    std::map<std::string, std::string> sha256;
    // The publisher's release-download address, ending in "/"; tests point it elsewhere.
    std::string base = "https://github.com/openai/codex/releases/download/";

    // "<base><versao>/codex-<arch>-unknown-linux-musl.tar.gz".
    std::string endereco(std::string_view arquitetura) const;
    // The program inside that archive: "codex-<arch>-unknown-linux-musl".
    static std::string programa(std::string_view arquitetura);

    static VersaoDoCodex oficial();
};

// Runs an installer step: program, arguments, the complete environment; gives the exit
// status (or the number of the signal that ended it). Throws when it cannot start.
using RodarInstalador = std::function<std::int32_t(const std::filesystem::path& programa,
                                                   const std::vector<std::string>& argumentos,
                                                   const std::map<std::string, std::string>& ambiente)>;

// The default: standard input on /dev/null, outputs left as the application's own, the
// application's working folder, no time limit.
std::int32_t rodarProcesso(const std::filesystem::path& programa, const std::vector<std::string>& argumentos,
                           const std::map<std::string, std::string>& ambiente);

// Installs a missing agent tool. Claude Code and Grok Build: the vendor's script is fetched
// over verified HTTPS (status 200, non-empty), written to a private file and run with bash
// under PATH and HOME alone, then removed. Codex: the pinned release archive is downloaded,
// its SHA-256 checked before anything touches the disk, unpacked in a private work folder,
// and its program copied next to "~/.local/bin/codex", made 0755 and renamed over it (two
// installations at once each rename a whole program; the last one stays).
class InstalacaoDosAgentes {
public:
    // The vendors' install scripts (HTTPS).
    static std::map<Ferramenta, std::string> scriptsOficiais();

    // How the installer is set up; the defaults are the program's.
    struct Ajustes {
        RodarInstalador rodar = rodarProcesso;
        VersaoDoCodex codex = VersaoDoCodex::oficial();
        std::string arquitetura = arquiteturaDaMaquina();
        std::map<Ferramenta, std::string> scripts = scriptsOficiais();
        // Where downloads are written; empty: the per-user temporary folder.
        std::function<std::filesystem::path()> pastaTemporaria = nullptr;
    };

    // The transport is required (std::invalid_argument without it).
    InstalacaoDosAgentes(AmbienteDosAgentes ambiente, std::shared_ptr<Rede> rede, Ajustes ajustes);
    InstalacaoDosAgentes(AmbienteDosAgentes ambiente, std::shared_ptr<Rede> rede);

    const AmbienteDosAgentes& ambiente() const noexcept { return ambiente_; }

    // Throws ErroDaInstalacao, or what the process start, the transport (ErroDeRede) or the
    // file system throws.
    void instalar(Ferramenta ferramenta) const;
    // Each missing tool (in the order of todasAsFerramentas) that could not be installed,
    // with the reason; empty when every tool is in place.
    std::map<Ferramenta, std::string> instalarOQueFalta() const;

    // Downloads of scripts and archives may be large and slow.
    static constexpr std::chrono::minutes tempoDoDownload{10};
    static constexpr std::size_t limiteDoDownload = std::size_t{512} << 20;

private:
    void instalarScript(Ferramenta ferramenta, const std::string& endereco) const;
    void instalarCodex() const;

    AmbienteDosAgentes ambiente_;
    std::shared_ptr<Rede> rede_;
    Ajustes ajustes_;
};

}  // namespace zentrivo

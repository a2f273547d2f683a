#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Historico/Historico.hpp"
#include "Nucleo/Plataforma/ChamadaHttp.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"
#include "Nucleo/Portal/ErroDoPortal.hpp"
#include "Nucleo/Registros/CredencialDoRepositorio.hpp"
#include "Nucleo/Teams/SharePoint.hpp"
#include "Nucleo/Teams/Teams.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace zentrivo {

// The machine's copy of the configuration of the one Portal project it serves: the
// synchronisation with the Portal (entity tag, projection file, the Jira and repository secrets
// in the secret store), the machine grant and pairing tests, and what the machine builds from
// the stored projection (repository, Teams and SharePoint).
//
// The type-level part (stored choice, forgetting, generations, projection, credential reader)
// holds no instance state and may be called from anywhere.
//
// Thread-safe: instances hold only constant fields. A forget (sign-out, setup assistant) may run
// while a synchronisation waits on the Portal; the folder's generation keeps such a
// synchronisation from writing a file or a secret for the forgotten configuration.
class ProjetoPortal {
public:
    // Hours during which a stored projection stays usable after its last successful synchronisation.
    static constexpr std::int64_t validadeHoras = 72;

    static const Logger& log();

    // Throws ErroDoPortal "o endereço do Portal precisa começar com https://" unless `portal` is
    // an https address; std::invalid_argument without a collaborator. `projeto` is trimmed,
    // `dispositivo` cleaned and cut to 120 characters. "em" is written in `fuso`.
    ProjetoPortal(std::string portal, std::string projeto, std::string dispositivo, std::filesystem::path pasta,
                  std::shared_ptr<Cofre> cofre, std::shared_ptr<Historico> historico, std::shared_ptr<Rede> rede,
                  std::shared_ptr<Relogio> relogio, Fuso fuso);
    ProjetoPortal(const ProjetoPortal&) = delete;
    ProjetoPortal& operator=(const ProjetoPortal&) = delete;

    const std::string& projeto() const noexcept { return projeto_; }
    const std::string& dispositivo() const noexcept { return dispositivo_; }

    // Fetches the configuration (with If-None-Match when the stored one is of this project and
    // has an entity tag), stores the secrets it names and writes the projection file. Nothing on
    // success, else the reason text (also stored as "motivo"). A refusal (403, 404, a pairing
    // that no longer matches) forgets the configuration and both secrets. A projection file that
    // exists but cannot be read is left as it is: nothing is asked or written, and the reason
    // says so. Never fails.
    std::optional<std::string> sincronizar(std::stop_token parar = {}) noexcept;

    // The stored projection when it is of this project, has "jira" and a readable "em" at most
    // 72 hours old (a future "em" counts as valid); else nothing.
    std::optional<nlohmann::json> projecaoValida() const noexcept;
    bool temProjecaoValida() const noexcept { return projecaoValida().has_value(); }

    // The end of the machine's grant when it has passed (now at or after it) and it was recorded
    // for the stored credential; else nothing. Never fails.
    std::optional<Instante> concessaoVencida() const noexcept;
    // Whether the cycle must stop taking new cards.
    bool bloqueiaCardNovo() const noexcept { return concessaoVencida().has_value(); }

    struct Repositorio {
        std::string clone;
        std::string remoto;
        std::string base;
        bool operator==(const Repositorio&) const = default;
    };
    // The project's repository from the usable projection: "remoto" defaults to "origin",
    // "base" to "main". Nothing without a usable projection or a non-empty clone address, and
    // nothing when the clone address, remote or base could be read by git as something else
    // (the git driver's checks; the empty remote is handed on, and the driver refuses it).
    std::optional<Repositorio> repositorio() const;
    // The same as the usable projection declares it, unchecked: for a caller that lets the git
    // driver refuse it and reports why.
    std::optional<Repositorio> repositorioDeclarado() const;

    struct Integracoes {
        std::shared_ptr<Teams> teams;
        std::optional<SharePoint> sharepoint;
    };
    // The Teams client (and SharePoint writer, when the projection has one) of the usable
    // projection, built on this instance's secret store, transport and clock; nothing when there
    // is no usable projection or Teams is not switched on.
    std::optional<Integracoes> integracoes(const std::string& maquina, const std::string& clientId,
                                           AjustesDoTeams ajustes = {}) const;

    // The projection file inside the data folder. A project is chosen exactly while this file
    // holds a JSON object with a non-empty text "projeto".
    static constexpr std::string_view arquivo = "projeto-portal.json";
    static constexpr std::string_view itemDoJira = ItensDoCofre::portalJira;
    static constexpr std::string_view itemDoBitbucket = ItensDoCofre::portalBitbucket;

    using Credencial = CredencialDoRepositorio;

    // See lerCredencialDoRepositorio.
    static std::optional<Credencial> credencialGuardada(std::string_view guardado) {
        return lerCredencialDoRepositorio(guardado);
    }

    // --- Stored choice ---

    // The key of the project the projection file of `pasta` names; nothing for a missing or
    // unreadable file, text that is not a JSON object, or a "projeto" that is not a non-empty
    // text. Never fails.
    static std::optional<std::string> projetoAtual(const std::filesystem::path& pasta) noexcept;

    // Forgets the configuration of `pasta`: raises its generation, deletes the Jira and
    // repository secrets and removes the projection file (a failure to remove it is ignored).
    // Never fails.
    static void esquecer(const std::filesystem::path& pasta, Cofre& cofre) noexcept;

    // How many times the configuration of `pasta` was forgotten since the process started.
    // A synchronisation notes it before waiting and drops its result when it changed. Folders
    // are told apart by their path text.
    static std::uint64_t geracao(const std::filesystem::path& pasta);

    // --- Projection file ---

    // The machine's small view of the Portal's configuration document. Throws ErroDoPortal
    // when "versaoformato" does not read as 1; every other malformed part is skipped, and the
    // result always holds "jira", "repo", "teams", "parametros", "sharepoint", "aprovadores"
    // and "validadores".
    static nlohmann::json projecao(const nlohmann::json& documento);

    // Writes `objeto` to `destino` (keys sorted, indented, "/" plain) atomically and readable
    // by the owner only from its creation; the folder is made private (0700) when missing.
    // Throws std::filesystem::filesystem_error; on failure the old file stays whole.
    static void gravar(const std::filesystem::path& destino, const nlohmann::json& objeto);

    // The projection file of `pasta` as a JSON object; nothing when it is missing, unreadable,
    // not JSON (invalid UTF-8 included) or not an object at the top. Never fails.
    static std::optional<nlohmann::json> lerArquivo(const std::filesystem::path& pasta) noexcept;

private:
    struct Resposta {
        long status = 0;
        nlohmann::json objeto;
        std::optional<std::string> etag;
    };

    std::optional<std::string> sincronizarAgora(std::stop_token parar);
    // One authenticated GET of the integration API; 2xx and 304 are answers, every other
    // status an ErroDoPortal with the Portal's "message".
    Resposta buscar(const std::string& caminho, const CabecalhosHttp& extras, std::stop_token parar) const;
    bool pareada() const;
    void tokenDoJira(const std::string& segredo, std::uint64_t geracao, std::stop_token parar);
    void guardarBitbucket(const std::string& segredo, const std::optional<std::string>& contaNova, std::uint64_t geracao,
                          std::stop_token parar);
    // The answer of one secret. On a failed request its item is deleted for 403/404, kept for
    // 401, deleted for any other failure only when the grant has lapsed; the error passes on.
    Resposta buscarSegredo(const std::string& segredo, std::string_view item, std::stop_token parar) const;
    // Stores the secret unless the folder was forgotten since `geracao`; a forget that lands
    // while it stores is caught by the check after it.
    void guardarNaGeracao(std::string_view item, const std::string& valor, std::uint64_t geracao) const;

    const std::string portal_;
    const std::string projeto_;
    const std::string dispositivo_;
    const std::filesystem::path pasta_;
    const std::shared_ptr<Cofre> cofre_;
    const std::shared_ptr<Historico> historico_;
    const std::shared_ptr<Rede> rede_;
    const std::shared_ptr<Relogio> relogio_;
    const ChamadaHttp http_;
    const Fuso fuso_;
};

}  // namespace zentrivo

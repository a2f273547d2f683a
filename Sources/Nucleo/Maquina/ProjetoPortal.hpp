#pragma once

#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Registros/CredencialDoRepositorio.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// The Portal project configuration of the machine. For now its type-level part: the stored
// project choice (the projection file of the data folder) and forgetting it, the projection
// of the Portal's configuration document, and the reader of the stored repository credential
// (which the setup assistant calls directly).
class ProjetoPortal {
public:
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
};

}  // namespace zentrivo

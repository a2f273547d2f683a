#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// The settings fixed when the application is built, read once at start-up from the install
// tree's "share/velquora-zentrivo/montagem.json" (written by the build from its cache variables).
// Immutable; the machine keeps one copy for its whole life.
struct MontagemDoApp {
    std::string portal;                            // always begins with "https://"
    std::string ambiente;                          // "laboratorio" binds the listener to loopback
    std::optional<std::string> enderecoDaMaquina;  // a URL with a port, as the Portal reaches us
    std::optional<std::string> ipDoPortal;         // the only peer the listener accepts; none: any
    std::string clientIdDoTeams;
    std::string versao;
    std::optional<std::string> enderecoDoFeed = std::nullopt;      // "EnderecoDoFeed": the update feed's address
    std::optional<std::string> chaveDeAtualizacao = std::nullopt;  // "ChaveDeAtualizacao": Base64 of the Ed25519 key

    bool operator==(const MontagemDoApp&) const = default;

    // The settings from the information dictionary (a JSON object; anything else counts as empty),
    // or nothing when they are invalid: "EnderecoDoPortal" missing, not text, not beginning with
    // exactly "https://" or not a URL. Other keys count only as non-empty text.
    static std::optional<MontagemDoApp> deInfo(const nlohmann::json& info);

    // The local host and port for the command listener, or nothing when none is to be opened.
    struct Escuta {
        std::string endereco;
        std::uint16_t porta = 0;
        bool operator==(const Escuta&) const = default;
    };
    std::optional<Escuta> escuta() const;

    // The private IPv4 test (10/8, 172.16/12, 192.168/16) over the text split at every ".":
    // pieces that do not read as 0 to 255 are dropped, and exactly four must remain.
    static bool ipInterno(std::string_view host);

    // The information dictionary of the running program's install tree (the build tree has the
    // same shape); the empty object when the file is missing or is not a JSON object.
    static nlohmann::json infoDaInstalacao();
    // The running program's install tree data folder (share/velquora-zentrivo beside its bin/);
    // none when the program's path cannot be read.
    static std::optional<std::filesystem::path> pastaDaInstalacao();
    static nlohmann::json infoDoArquivo(const std::filesystem::path& arquivo);
};

}  // namespace zentrivo

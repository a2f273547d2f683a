#pragma once

#include "Nucleo/Base/Instante.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pure rules of application updates: where the feed is, whether updates are on, the delays,
// how versions compare and what a signed manifest must hold. Callable from any thread.
namespace zentrivo::Atualizacao {

// The feed's format name, the value of the "formato" query key.
inline constexpr std::string_view formatoDoFeed = "json";

// The Portal path of the update feed.
inline constexpr std::string_view caminhoDoFeed = "/api/atualizacao?app=zentrivo&sistema=linux&formato=json";

// The key of the feed address in the build settings.
inline constexpr std::string_view chaveDoFeed = "EnderecoDoFeed";

// The notice before an update is installed without being asked.
inline constexpr std::chrono::seconds aviso{600};

// A day's delay ("Adiar um dia").
inline constexpr std::chrono::seconds umDia{86400};

// True exactly when "AmbienteDoPortal" is the text "producao", "EnderecoDoPortal" is text and
// "EnderecoDoFeed" is the text of the Portal address followed directly by `caminhoDoFeed`,
// compared byte for byte (no trimming, no case folding, a trailing "/" counts). A missing key
// or a value of another kind gives false.
bool ligada(const nlohmann::json& info);

// `t` plus `aviso`.
Instante instalacao(Instante t);

// `t` plus one day.
Instante adiada(Instante t);

// A dotted version ("1.10.2") as numbers: one or more groups of 1 to 9 ASCII digits joined by
// single "."; nothing for anything else (empty, signs, blanks, letters, "1..2", "1.").
std::optional<std::vector<std::uint32_t>> versaoNumerica(std::string_view texto);

// True when `candidata` is strictly newer than `atual`, comparing group by group with missing
// groups as 0 ("1.2" equals "1.2.0"). Either text unreadable: false.
bool maisNova(std::string_view candidata, std::string_view atual);

// The largest package accepted, whatever the manifest announces.
inline constexpr std::uint64_t tamanhoMaximo = std::uint64_t{512} << 20;

// What the signed manifest announces.
struct Manifesto {
    std::string app;
    std::string sistema;
    std::string arquitetura;
    std::string versao;
    std::string versaoDeExibicao;
    bool critica = false;
    std::string pacote;  // the package's https address
    std::string sha256;  // 64 hexadecimal digits, kept in lower case
    std::uint64_t tamanho = 0;

    bool operator==(const Manifesto&) const = default;
};

// Reads the manifest's bytes (a JSON object with the keys "app", "sistema", "arquitetura",
// "versao", "versaoDeExibicao" (texts), "critica" (true or false), "pacote", "sha256" (texts)
// and "tamanho" (a whole number)); nothing when it does not parse or a key is missing or of
// another kind.
std::optional<Manifesto> lerManifesto(std::string_view bytes);

// Why an offer is refused; nothing when it is acceptable for this program. The texts go to the
// log only.
std::optional<std::string> recusa(const Manifesto& m, std::string_view versaoAtual, std::string_view arquitetura);

}  // namespace zentrivo::Atualizacao

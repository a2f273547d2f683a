#pragma once

#include "Nucleo/Agentes/RegistrosDoAgente.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Readers of what the three agent tools write on standard output, and the extraction of the
// agent's final JSON answer. Pure functions; usage and cost are only ever taken as reported.
namespace zentrivo::agentes {

// What a tool's reader makes of its output: the agent's answer text, what went wrong (as the
// tool said it) and the usage.
struct Leitura {
    std::string texto;
    std::optional<std::string> erro;
    Consumo consumo;

    bool operator==(const Leitura&) const = default;
};

// Stop reasons (compared in lower case) that are not worth quoting when the answer is missing.
inline constexpr std::string_view paradasNormais[] = {"end_turn", "success", "stop", "completed"};

// The reader of `ferramenta`'s standard output: Claude Code's stream with its "result"
// envelope, Grok Build's single object, Codex's events.
Leitura lerSaida(Ferramenta ferramenta, std::string_view saida);

// Codex's JSON events, one a line: the last agent message, the usage of every completed turn
// (input net of the cache) and the failure of a turn that did not complete.
Leitura eventosDoCodex(std::string_view saida);

// Claude Code's final "result" envelope: the whole output as one object or as an array of
// messages, else the last line that holds one.
std::optional<nlohmann::json> envelopeDoClaude(std::string_view saida);

// The object `texto` holds once raw line breaks and tabs inside its strings are escaped.
std::optional<nlohmann::json> objeto(std::string_view texto);

// One object per line that holds one (after spaces and tabs), in order; other lines skipped.
std::vector<nlohmann::json> linhas(std::string_view texto);

// `texto` with raw line feeds, carriage returns and tabs inside JSON strings escaped; valid JSON
// comes out unchanged.
std::string tolerante(std::string_view texto);

// Usage named in a Claude Code envelope or a Grok Build object (nullptr: none). Cost and turns
// are left for the caller.
Consumo detalhes(const nlohmann::json* objeto);

// A JSON number (not a boolean) as a double; nothing for any other value or nullptr.
std::optional<double> numero(const nlohmann::json* valor);

// The agent's final JSON object: the last ```json block, else an object in another fenced block
// or at the very end. Throws FalhaDoAgente (with an empty usage) when there is none.
nlohmann::json extrairJSON(std::string_view texto);

// An object the agent wrote without the json fence: in a block of another language, else a
// trailing one (at most the last 300 opening braces are tried).
std::optional<nlohmann::json> objetoNoFim(std::string_view texto);

// The model named at the top of `<home>/.codex/config.toml`, before its first table.
std::optional<std::string> modeloDoCodex(const std::filesystem::path& home);

}  // namespace zentrivo::agentes

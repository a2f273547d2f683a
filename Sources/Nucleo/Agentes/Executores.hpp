#pragma once

#include "Nucleo/Agentes/AmbienteDosAgentes.hpp"
#include "Nucleo/Agentes/RegistrosDoAgente.hpp"
#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/Papel.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrivo {

// The turn and time limits of a role's runs.
struct LimitesDoPapel {
    int turnos = 0;
    std::chrono::seconds tempo{0};

    bool operator==(const LimitesDoPapel&) const = default;
};

LimitesDoPapel limites(Papel papel);

// Claude Code's permissions for one role: the allowed and refused tools, the permission mode
// and extra arguments.
struct PermissoesDoClaude {
    std::vector<std::string> permitidas;
    std::vector<std::string> bloqueadas;
    std::optional<std::string> modo;
    std::vector<std::string> extras;

    bool operator==(const PermissoesDoClaude&) const = default;
};

// Runs one agent turn: the curated environment, the tool's program, its command line with the
// role's permissions and turn limit, the role's time limit, and the judgement of the outcome.
// An immutable value: `executar` may run on several threads at once.
struct Executores {
    AmbienteDosAgentes ambiente;
    // The model asked of each tool; a tool without an entry runs with its own default.
    std::map<Ferramenta, std::string> modelos;
    // The environment the agents' one is filtered from (the application's own).
    std::map<std::string, std::string> origem;
    // Zone and clock that date a usage limit.
    Fuso fuso = Fuso::local();
    std::function<Instante()> relogio = instanteAtual;
    // Where Grok Build's prompt file is written (the per-user temporary folder); tests
    // replace it.
    std::function<std::filesystem::path()> pastaTemporaria;

    Executores(AmbienteDosAgentes ambiente, std::map<Ferramenta, std::string> modelos,
               std::map<std::string, std::string> origem, Fuso fuso,
               std::function<Instante()> relogio = instanteAtual);

    // One agent turn in the working folder `em`. Without `tempo`, the role's time limit.
    // Throws FalhaDoAgente (no git, tool not installed, prompt file not written, program not
    // started, killed, failed or unusable answer) or LimiteAtingido (usage limit reported).
    ResultadoDoAgente executar(Ferramenta ferramenta, Papel papel, const std::string& prompt,
                               const std::filesystem::path& em,
                               std::optional<std::chrono::nanoseconds> tempo = std::nullopt) const;

    // The argument list (after the program) and the standard-input text of one run.
    // `arquivo` is Grok Build's prompt file.
    std::pair<std::vector<std::string>, std::optional<std::string>> argumentos(
        Ferramenta ferramenta, Papel papel, const std::string& prompt, const std::filesystem::path& pasta,
        const std::optional<std::filesystem::path>& arquivo) const;

    // The agents' complete environment; absent when there is no git to run them with.
    std::optional<std::map<std::string, std::string>> ambienteDosAgentes() const;

    static PermissoesDoClaude claude(Papel papel);
    static std::vector<std::string> grok(Papel papel);

    static const std::vector<std::string>& semCofre();
    static const std::vector<std::string>& semRede();
    static const std::vector<std::string>& semEdicao();
    static const std::vector<std::string>& leitura();
    static const std::vector<std::string>& figma();
    // Names (compared upper-cased) of the application's variables an agent receives.
    static const std::vector<std::string>& listaDoAmbiente();
    // Put before a Codex dev prompt: Codex commits are made by the application.
    static const std::string& avisoDoCodex();
};

}  // namespace zentrivo

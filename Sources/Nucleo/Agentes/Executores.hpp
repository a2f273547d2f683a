#pragma once

#include "Nucleo/Agentes/AmbienteDosAgentes.hpp"
#include "Nucleo/Agentes/RegistrosDoAgente.hpp"
#include "Nucleo/Agentes/TurnoDoAgente.hpp"
#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/Papel.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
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

// How the runner is set up; the composition root fills it once.
struct AjustesDosExecutores {
    // The model asked of each tool; a tool without an entry runs with its own default.
    std::map<Ferramenta, std::string> modelos = {};
    // The environment the agents' one is filtered from (the application's own).
    std::map<std::string, std::string> origem = {};
    // The zone that dates a usage limit.
    Fuso fuso = Fuso::local();
    // Where Grok Build's prompt file is written; empty: the per-user temporary folder.
    std::function<std::filesystem::path()> pastaTemporaria = nullptr;
};

// Runs one agent turn: the curated environment, the tool's program, its command line with the
// role's permissions and turn limit, the role's time limit, and the judgement of the outcome.
// The production implementation of TurnoDoAgente. Immutable once built: `executar` may run on
// several threads at once.
class Executores final : public TurnoDoAgente {
public:
    // `relogio` dates a usage limit; required (std::invalid_argument without it).
    Executores(AmbienteDosAgentes ambiente, std::shared_ptr<Relogio> relogio, AjustesDosExecutores ajustes = {});

    const AmbienteDosAgentes& ambiente() const noexcept { return ambiente_; }

    // One agent turn in the working folder `em`. Without `tempo`, the role's time limit; a stop
    // of `parar` kills the run at once.
    // Throws FalhaDoAgente (no git, tool not installed, prompt file not written, program not
    // started, stopped, killed, failed or unusable answer) or LimiteAtingido (usage limit reported).
    ResultadoDoAgente executar(Ferramenta ferramenta, Papel papel, const std::string& prompt,
                               const std::filesystem::path& em,
                               std::optional<std::chrono::nanoseconds> tempo = std::nullopt,
                               std::stop_token parar = {}) const;

    // TurnoDoAgente: executar.
    ResultadoDoAgente rodarTurno(Ferramenta ferramenta, Papel papel, const std::string& prompt,
                                 const std::filesystem::path& em, std::optional<std::chrono::nanoseconds> tempo,
                                 std::stop_token parar) const override {
        return executar(ferramenta, papel, prompt, em, tempo, std::move(parar));
    }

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

private:
    AmbienteDosAgentes ambiente_;
    std::shared_ptr<Relogio> relogio_;
    AjustesDosExecutores ajustes_;
};

}  // namespace zentrivo

#pragma once

#include "Nucleo/Registros/Ferramenta.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace zentrivo {

// Agent slots per tool; never negative.
struct AgentesConfig {
    std::int64_t grok = 0;
    std::int64_t claude = 0;
    std::int64_t codex = 0;

    // The most slots one tool may have: commands asking for more are refused, and stored or
    // read counts are clamped to it by their owners.
    static constexpr std::int64_t maximoPorFerramenta = 32;

    // What the writing subscript gives: assigning a negative number stores 0. Do not keep it
    // (`auto v = config[f]` holds a reference to config); read it as a number.
    class Vaga {
    public:
        Vaga(AgentesConfig& config, Ferramenta ferramenta) : config_(config), ferramenta_(ferramenta) {}
        operator std::int64_t() const { return campo(config_, ferramenta_); }
        Vaga& operator=(std::int64_t n) {
            campo(config_, ferramenta_) = n < 0 ? 0 : n;
            return *this;
        }

    private:
        AgentesConfig& config_;
        Ferramenta ferramenta_;
    };

    std::int64_t operator[](Ferramenta ferramenta) const { return campo(*this, ferramenta); }
    Vaga operator[](Ferramenta ferramenta) { return Vaga(*this, ferramenta); }

    std::int64_t total() const { return grok + claude + codex; }

    // The counts with each one brought into 0 to `maximoPorFerramenta`: what owners store and read.
    AgentesConfig limitado() const;

    // The counts of a command's "agentes" value (nullptr: absent), or nothing unless it is an object
    // whose keys are exactly "claude", "grok" and "codex", each an integer JSON number (not a truth
    // value, not written with a fraction or exponent) from 0 to `maximoPorFerramenta`.
    static std::optional<AgentesConfig> doComando(const nlohmann::json* valor);

    bool operator==(const AgentesConfig&) const = default;

private:
    template <typename Config>
    static auto campo(Config& config, Ferramenta ferramenta) -> decltype((config.grok)) {
        switch (ferramenta) {
            case Ferramenta::grok: return config.grok;
            case Ferramenta::codex: return config.codex;
            case Ferramenta::claude: break;
        }
        return config.claude;
    }
};

// JSON form: {"claude":n,"codex":n,"grok":n}.
nlohmann::json paraJson(const AgentesConfig& config);

// The keyed reading of the three integers (other keys ignored); throws Json::ErroDeJson when
// the value is not an object or a count is missing or not an integer. No bounds applied here.
AgentesConfig agentesConfigDeJson(const nlohmann::json& json);

}  // namespace zentrivo

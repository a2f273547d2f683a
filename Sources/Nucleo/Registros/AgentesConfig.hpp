#pragma once

#include "Nucleo/Registros/Ferramenta.hpp"

namespace zentrivo {

// Agent slots per tool; never negative.
struct AgentesConfig {
    int grok = 0;
    int claude = 0;
    int codex = 0;

    // The most slots one tool may have: commands asking for more are refused, and stored or
    // read counts are clamped to it by their owners.
    static constexpr int maximoPorFerramenta = 32;

    // What the writing subscript gives: assigning a negative number stores 0. Do not keep it
    // (`auto v = config[f]` holds a reference to config); read it as an int.
    class Vaga {
    public:
        Vaga(AgentesConfig& config, Ferramenta ferramenta) : config_(config), ferramenta_(ferramenta) {}
        operator int() const { return campo(config_, ferramenta_); }
        Vaga& operator=(int n) {
            campo(config_, ferramenta_) = n < 0 ? 0 : n;
            return *this;
        }

    private:
        AgentesConfig& config_;
        Ferramenta ferramenta_;
    };

    int operator[](Ferramenta ferramenta) const { return campo(*this, ferramenta); }
    Vaga operator[](Ferramenta ferramenta) { return Vaga(*this, ferramenta); }

    int total() const { return grok + claude + codex; }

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

}  // namespace zentrivo

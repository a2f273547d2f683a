#pragma once

#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrivo {

// One agent slot of the cycle: a tool and its number among that tool's slots (from 1).
struct Vaga {
    Ferramenta ferramenta = Ferramenta::claude;
    std::int64_t indice = 1;

    // The slot's name, "claude-1": the tool's raw value, "-", the number. It names the slot's
    // task and reservation owner; nothing reads it back.
    std::string nome() const;

    // The configured slots: grok-1.., claude-1.., codex-1.., each count clamped to
    // 0..AgentesConfig::maximoPorFerramenta.
    static std::vector<Vaga> configuradas(const AgentesConfig& agentes);

    bool operator==(const Vaga&) const = default;
};

}  // namespace zentrivo

#pragma once

#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace zentrivo {

// One agent run in progress as the Portal sees it. Build it with `criar`, which makes the cuts;
// reading it back from JSON does not cut.
struct ExecucaoAtiva {
    std::string execucaoId;  // at most 200 characters
    Ferramenta agente = Ferramenta::claude;
    std::string card;        // at most 80 characters
    std::string papel;       // at most 80 characters
    Instante inicio;

    static ExecucaoAtiva criar(std::string_view execucaoId, Ferramenta agente, std::string_view card,
                               std::string_view papel, Instante inicio);

    bool operator==(const ExecucaoAtiva&) const = default;
};

// The machine status answered to the Portal. `criar` keeps the first 100 runs.
struct SituacaoDaMaquina {
    std::string versao;
    std::string situacao;
    std::string projeto;
    AgentesConfig agentesConfig;
    std::vector<ExecucaoAtiva> agentesEmExecucao;

    static constexpr std::size_t maximoDeExecucoes = 100;

    static SituacaoDaMaquina criar(std::string versao, std::string situacao, std::string projeto,
                                   AgentesConfig agentesConfig, std::vector<ExecucaoAtiva> agentesEmExecucao);

    bool operator==(const SituacaoDaMaquina&) const = default;
};

// JSON forms: "execucao_id", "agente", "card", "papel", "inicio" (UTC "YYYY-MM-DDTHH:MM:SSZ") and
// "versao", "situacao", "projeto", "agentes_config", "agentes_em_execucao". Reading requires
// every key and throws Json::ErroDeJson otherwise.
nlohmann::json paraJson(const ExecucaoAtiva& execucao);
ExecucaoAtiva execucaoAtivaDeJson(const nlohmann::json& json);
nlohmann::json paraJson(const SituacaoDaMaquina& situacao);
SituacaoDaMaquina situacaoDaMaquinaDeJson(const nlohmann::json& json);

// The contract's writing: compact, keys sorted, "/" not escaped.
std::string doContrato(const SituacaoDaMaquina& situacao);

}  // namespace zentrivo

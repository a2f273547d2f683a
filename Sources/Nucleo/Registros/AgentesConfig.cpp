#include "Nucleo/Registros/AgentesConfig.hpp"

#include "Nucleo/Base/Json.hpp"

#include <string>

namespace zentrivo {

nlohmann::json paraJson(const AgentesConfig& config) {
    return nlohmann::json{{"grok", config.grok}, {"claude", config.claude}, {"codex", config.codex}};
}

AgentesConfig agentesConfigDeJson(const nlohmann::json& json) {
    auto contagem = [&](std::string_view chave) {
        const auto n = Json::inteiro(json, chave);
        if (!n) throw Json::ErroDeJson("contagem de agentes sem \"" + std::string(chave) + "\"");
        return *n;
    };
    return AgentesConfig{.grok = contagem("grok"), .claude = contagem("claude"), .codex = contagem("codex")};
}

}  // namespace zentrivo

#include "Nucleo/Registros/AgentesConfig.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/JsonEstrito.hpp"

#include <algorithm>
#include <string>

namespace zentrivo {

AgentesConfig AgentesConfig::limitado() const {
    auto limitar = [](std::int64_t n) { return std::clamp<std::int64_t>(n, 0, maximoPorFerramenta); };
    return AgentesConfig{.grok = limitar(grok), .claude = limitar(claude), .codex = limitar(codex)};
}

std::optional<AgentesConfig> AgentesConfig::doComando(const nlohmann::json* valor) {
    if (!valor || !valor->is_object() || valor->size() != 3) return std::nullopt;
    auto contagem = [&](const char* chave) -> std::optional<std::int64_t> {
        const auto it = valor->find(chave);
        if (it == valor->end()) return std::nullopt;
        // Booleans and floating-point numbers (2.0 included) are other JSON kinds here.
        if (it->is_number_unsigned()) {
            const auto n = it->get<std::uint64_t>();
            if (n > static_cast<std::uint64_t>(maximoPorFerramenta)) return std::nullopt;
            return static_cast<std::int64_t>(n);
        }
        if (!it->is_number_integer()) return std::nullopt;
        const auto n = it->get<std::int64_t>();
        if (n < 0 || n > maximoPorFerramenta) return std::nullopt;
        return n;
    };
    const auto claude = contagem("claude"), grok = contagem("grok"), codex = contagem("codex");
    if (!claude || !grok || !codex) return std::nullopt;
    return AgentesConfig{.grok = *grok, .claude = *claude, .codex = *codex};
}

nlohmann::json paraJson(const AgentesConfig& config) {
    return nlohmann::json{{"grok", config.grok}, {"claude", config.claude}, {"codex", config.codex}};
}

AgentesConfig agentesConfigDeJson(const nlohmann::json& json) {
    namespace E = Json::Estrito;
    constexpr std::string_view r = "contagem de agentes";
    E::exigirObjeto(json, r);
    return AgentesConfig{.grok = E::inteiro(json, r, "grok"), .claude = E::inteiro(json, r, "claude"),
                         .codex = E::inteiro(json, r, "codex")};
}

}  // namespace zentrivo

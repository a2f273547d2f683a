#pragma once

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// One agent slot of the cycle (claude-1, grok-2 ...). For now, the helpers its stages share.
class AgenteDoCiclo {
public:
    // The text of a failure for people: a Jira refusal for lack of permission (401, 403) gets
    // the hint about the token's scope after its sentence; any other failure is its sentence.
    static std::string comDica(const std::exception& erro);

    // The object a JSON text holds; nothing for invalid JSON or another kind of value.
    static std::optional<nlohmann::json> objeto(std::string_view texto);

    // An object as compact JSON with sorted keys and "/" escaped; nothing for another kind of value.
    static std::optional<std::string> texto(const nlohmann::json& objeto);
};

}  // namespace zentrivo

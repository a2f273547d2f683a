#pragma once

#include "Nucleo/Plataforma/ItensDoCofre.hpp"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo {

// What the Teams client is built from: tenant and application, the machine's name for the
// signature, the Jira project key, the chats of the channels, the people whose replies count,
// and the secret-store item of the Microsoft refresh token.
struct ConfiguracaoDoTeams {
    // A person whose replies count. The e-mail is kept in lower case (neither trimmed nor
    // checked); the id (Graph's user id) unchanged. A person with neither matches nobody.
    class Pessoa {
    public:
        explicit Pessoa(std::optional<std::string> email = std::nullopt, std::optional<std::string> id = std::nullopt);

        const std::optional<std::string>& email() const noexcept { return email_; }
        const std::optional<std::string>& id() const noexcept { return id_; }

        bool operator==(const Pessoa&) const = default;

    private:
        std::optional<std::string> email_;
        std::optional<std::string> id_;
    };

    // The chat of a channel: its title (Graph "topic") and/or its Graph chat id.
    struct Chat {
        std::optional<std::string> nome = std::nullopt;
        std::optional<std::string> id = std::nullopt;

        bool operator==(const Chat&) const = default;
    };

    static constexpr std::string_view segredoPadrao = ItensDoCofre::teamsLogin;

    std::string tenantId = {};
    std::string clientId = {};  // may be empty: the sign-in then refuses
    std::string maquina = {};
    std::string projeto = {};   // empty when the projection has none
    // Channel name -> chat. Only "agentes" and "fila" are ever looked up.
    std::map<std::string, Chat> chats = {};
    std::vector<Pessoa> aprovadores = {};
    std::vector<Pessoa> validadores = {};
    std::string segredo = std::string(segredoPadrao);

    bool operator==(const ConfiguracaoDoTeams&) const = default;

    // The settings of the project projection (the machine's stored project configuration);
    // nothing when it does not switch Teams on ("teams"."ativo" true and a non-empty
    // "teams"."tenant_id"). Wrongly shaped optional parts count as empty, never as errors.
    static std::optional<ConfiguracaoDoTeams> daProjecao(const nlohmann::json& projecao, std::string maquina,
                                                         std::string clientId);
};

}  // namespace zentrivo

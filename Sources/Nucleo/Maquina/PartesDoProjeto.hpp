#pragma once

#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Teams/SharePoint.hpp"
#include "Nucleo/Teams/Teams.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace zentrivo {

// What the machine uses of its project configuration (production: the Portal project
// configuration). Implementations are safe to call from several threads.
class ConfiguracaoDoProjeto {
public:
    struct Repositorio {
        std::string clone;
        std::string remoto;
        std::string base;
        bool operator==(const Repositorio&) const = default;
    };
    struct Integracoes {
        std::shared_ptr<Teams> teams;
        std::optional<SharePoint> sharepoint;
    };

    virtual ~ConfiguracaoDoProjeto() = default;
    // Synchronises with the Portal; nothing on success, else the notice text. Never fails.
    virtual std::optional<std::string> sincronizar(std::stop_token parar) noexcept = 0;
    // The usable configuration, or nothing.
    virtual std::optional<nlohmann::json> projecaoValida() const noexcept = 0;
    // Whether the cycle must take no new card (the machine's grant lapsed).
    virtual bool bloqueiaCardNovo() const noexcept = 0;
    // The project's repository, or nothing when the configuration names none.
    virtual std::optional<Repositorio> repositorio() const = 0;
    // The Teams client and SharePoint writer, or nothing when Teams is not configured.
    virtual std::optional<Integracoes> integracoes(const std::string& maquina, const std::string& clientId) const = 0;
};

// What the machine uses of its Portal link (production: the Portal link). Safe to call from
// several threads.
class LigacaoDoProjeto {
public:
    virtual ~LigacaoDoProjeto() = default;
    // Registers the machine at the Portal under its command address; throws the Portal's
    // refusal or the network failure.
    virtual void entrar(const std::string& endereco, std::stop_token parar) = 0;
    // One upload run. Never fails.
    virtual void subir(const std::string& endereco, std::stop_token parar) noexcept = 0;
    // Queues an event of the link's own ("falha" ...) for the next upload. Never fails.
    virtual void evento(const std::string& tipo, const nlohmann::json& campos) noexcept = 0;
    // The command key the link holds in memory; nothing before it has one. Never blocks.
    virtual std::optional<std::string> chaveDasChamadas() const = 0;
};

}  // namespace zentrivo

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Nucleo/Jira/ErroDoJira.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Jira/OperacoesDoJira.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Plataforma/ChamadaHttp.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"

namespace zentrivo {

// Settings of a client that production leaves at their defaults.
struct AjustesDoJira {
    // The API gateway prefix (vendor address); tests point it at the fake server.
    std::string central = "https://api.atlassian.com/ex/jira/";
    // Cancels requests in flight and retry waits (the owner's stop token).
    std::stop_token parar;
};

// The one client of a project's Jira Cloud REST API (version 3). Thread-safe and re-entrant:
// its lock covers only `base` and `horaDoServidor`, never a request or a wait, so calls from
// several threads proceed side by side.
class Jira : public OperacoesDoJira {
public:
    struct Identidade {
        std::optional<std::string> id;
        std::optional<std::string> nome;
        std::optional<std::string> email;

        bool operator==(const Identidade&) const = default;
    };

    // The retries of the REST calls: 429 only, Retry-After (5 when absent or not whole seconds,
    // at most 60), at most 3 requests unless a call asks otherwise.
    static PoliticaHttp politica(int tentativas = 3);

    // No network. One trailing "/" of the site is removed. Transport and clock are required
    // (std::invalid_argument without them); retry waits go through the clock.
    Jira(std::string site, std::string_view usuario, std::string_view token, std::string projeto,
         std::vector<std::string> somente, std::shared_ptr<Rede> rede, std::shared_ptr<Relogio> relogio,
         AjustesDoJira ajustes = {});

    Jira(const Jira&) = delete;
    Jira& operator=(const Jira&) = delete;
    ~Jira() override = default;

    // The only way the system obtains a client: checks the settings, reads the token from the
    // secret store and proves the credential; when the site refuses it (401), switches to the
    // gateway and proves it there.
    static std::shared_ptr<Jira> conectar(std::string_view site, std::string_view usuario, std::string_view projeto,
                                          Cofre& cofre, std::vector<std::string> somente,
                                          std::optional<std::string> cloudId, std::shared_ptr<Rede> rede,
                                          std::shared_ptr<Relogio> relogio, AjustesDoJira ajustes = {});

    // The normal form for comparing status names, labels, components and area names.
    static std::string normalizar(std::string_view texto);

    const std::string& site() const noexcept { return site_; }
    const std::string& projeto() const noexcept { return projeto_; }
    const std::vector<std::string>& somente() const noexcept override { return somente_; }
    std::string base() const;
    // The Jira server's time from the "Date" header of the latest answer of a REST call.
    std::optional<Instante> horaDoServidor() const override;

    // The site's cloud id (unauthenticated lookup on the site).
    std::string descobrirCloudId();
    // Switches every later call to the gateway, with the given id or a discovered one.
    void usarEnderecoCentral(const std::optional<std::string>& cloudId);
    // The probe call: who the credential belongs to.
    Identidade quemSou();

    // --- card operations (every one through chamar, with its failures) ---
    std::vector<CardDoJira> buscar(const std::optional<std::string>& jql, int limite) override;
    std::map<std::string, std::string> transicoes(const std::string& chave) override;
    void mover(const std::string& chave, const std::string& status) override;
    std::vector<Comentario> comentarios(const std::string& chave, int limite) override;
    std::string comentar(const std::string& chave, const std::string& texto) override;
    void apagarComentario(const std::string& chave, const std::string& id) override;
    std::string criar(const std::string& titulo, const std::string& descricao, const std::string& tipo,
                      const std::vector<std::string>& etiquetas) override;
    CardCompleto card(const std::string& chave) override;
    std::vector<std::string> statusDoProjeto() override;

protected:
    // The only route to the REST API: path check, credential, JSON in and out, server time,
    // the retry of 429. Gives an object or an array (an empty object for an empty body).
    nlohmann::json chamar(std::string_view metodo, std::string_view caminho,
                          const std::optional<nlohmann::json>& corpo = std::nullopt,
                          const std::vector<std::pair<std::string, std::string>>& consulta = {}, int tentativas = 3);

private:
    void guardarHora(const std::optional<std::string>& valor);

    const std::string site_;
    const std::string projeto_;
    const std::vector<std::string> somente_;
    const std::string autorizacao_;
    const ChamadaHttp http_;
    const std::string central_;

    mutable std::mutex mutex_;
    std::string base_;
    std::optional<Instante> horaDoServidor_;
};

// The Retry-After rule of the REST calls (Jira::politica): whole decimal seconds (sign allowed);
// absent or not a whole number gives 5; above 60 gives 60; 0 and below are kept (they wait nothing).
std::int64_t esperaDoJira(const std::optional<std::string>& retryAfter);

// A "Date" header as the Jira server's clock: absent, ending "-0000" or unreadable gives nothing.
std::optional<Instante> horaDoCabecalho(const std::optional<std::string>& valor);

}  // namespace zentrivo

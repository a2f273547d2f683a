#pragma once

#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Historico/Historico.hpp"
#include "Nucleo/Plataforma/ChamadaHttp.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"
#include "Nucleo/Portal/ErroDoPortal.hpp"
#include "Nucleo/Portal/Navegador.hpp"
#include "Nucleo/Registros/ProjetoDaPessoa.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

namespace zentrivo {

// The outcome of one browser sign-in.
struct ResultadoDaEntrada {
    // Signed in and paired; the person's display name when the Portal sent one.
    struct Entrou {
        std::optional<std::string> nome;
        bool operator==(const Entrou&) const = default;
    };
    // The Portal refused the code exchange; its cleaned message (at most 300 characters).
    struct Recusada {
        std::string texto;
        bool operator==(const Recusada&) const = default;
    };
    // No exchange: the person cancelled, the wait ran out, or the Portal came back with an error.
    struct Cancelada {
        bool operator==(const Cancelada&) const = default;
    };
    // The exchange succeeded without a usable credential for this machine.
    struct NaoPareada {
        bool operator==(const NaoPareada&) const = default;
    };

    std::variant<Entrou, Recusada, Cancelada, NaoPareada> valor;

    static ResultadoDaEntrada entrou(std::optional<std::string> nome) { return {Entrou{std::move(nome)}}; }
    static ResultadoDaEntrada recusada(std::string texto) { return {Recusada{std::move(texto)}}; }
    static ResultadoDaEntrada cancelada() { return {Cancelada{}}; }
    static ResultadoDaEntrada naoPareada() { return {NaoPareada{}}; }

    bool operator==(const ResultadoDaEntrada&) const = default;
};

// The person's session with the Portal, one per application: browser sign-in with PKCE S256
// and a one-shot loopback listener, the code exchange that also pairs this machine, the token
// refresh (one request in flight at a time), sign-out, the person's project list, and the
// machine fields and pairing records.
//
// Secrets: the access token lives in memory only; the refresh token and the machine credential
// live only in the secret store; files and rows hold the credential's fingerprint only.
// Nothing here logs a token, code, verifier or credential.
//
// Thread-safe: the lock covers the in-memory fields only, never a request, a wait, the secret
// store, the history store or the browser opener.
class Sessao {
public:
    static constexpr std::string_view itemDaSessao = ItensDoCofre::sessaoDoAplicativo;
    static constexpr std::string_view itemDaMaquina = ItensDoCofre::portal;
    // How long a browser sign-in waits and how old its request may be, in seconds.
    static constexpr std::int64_t prazoDaEntrada = 600;
    static const Logger& log();

    // "Linux" and the kernel's major.minor ("Linux 6.1"); the name alone when the release
    // cannot be read.
    static std::string sistema();
    static std::string sistema(std::string_view versaoDoKernel);

    // Throws ErroDoPortal "o endereço do Portal precisa começar com https://" unless `portal`
    // is a valid https address. `nomeDoHost` gives this computer's host name (by default the
    // system's).
    Sessao(std::string portal, std::string dispositivo, std::filesystem::path pasta, std::string versao,
           std::optional<std::string> projeto, std::shared_ptr<Cofre> cofre, std::shared_ptr<Historico> historico,
           std::shared_ptr<Rede> rede, std::shared_ptr<Relogio> relogio, std::function<std::string()> nomeDoHost = nullptr);
    Sessao(const Sessao&) = delete;
    Sessao& operator=(const Sessao&) = delete;

    bool conectada() const;
    std::optional<std::string> nome() const;
    std::optional<std::string> recusa() const;
    const std::string& dispositivo() const noexcept { return dispositivo_; }

    // --- Sign-in ---

    // The whole browser sign-in: opens the return listener, the authorization page in the
    // browser, waits up to 600 s for the return (a stop, the browser's cancel or the deadline
    // give `cancelada`), brings the application back and completes the exchange. The
    // listener is closed on every path.
    ResultadoDaEntrada entrar(Navegador& navegador, std::stop_token parar = {});
    // Registers a pending request for the loopback `porta` and returns the authorization
    // address (the six query items in their fixed order).
    std::string comecar(std::uint16_t porta);
    // Completes a sign-in from the redirect's query: the state serves once and at most 600 s;
    // exchanges the code with its verifier, pairs the machine and keeps the tokens.
    ResultadoDaEntrada concluir(const std::map<std::string, std::string>& consulta, std::stop_token parar = {});

    // --- Tokens ---

    // One refresh attempt; never fails. Whether a session is held afterwards.
    bool retomar(std::stop_token parar = {}) noexcept;
    // A new access token from the stored refresh token, one request in flight at a time:
    // callers arriving meanwhile get the same result (or failure). The person's name, or none.
    std::optional<std::string> renovar(std::stop_token parar = {});
    // Signs out: the Portal is told when it can be, the session and the project configuration
    // are forgotten whatever it answers. The text to show the person.
    std::string sair(std::stop_token parar = {});

    // --- Pairing and account calls ---

    // True when the stored pairing belongs to the stored credential and this device.
    bool pareamentoValido();
    // The projects the Portal offers the signed-in person, in the Portal's order.
    std::vector<ProjetoDaPessoa> projetos(std::stop_token parar = {});
    // The machine fields sent with the code exchange.
    std::map<std::string, std::string> dadosDaMaquina();
    // The installation identifier, created on first use (file "instancia" of the data folder);
    // a damaged one is replaced. Throws std::filesystem::filesystem_error when the file exists
    // but cannot be read (it is left as it is) or cannot be written.
    std::string instancia();

private:
    struct Pedido {
        std::string verificador;
        std::string retorno;
        RelogioContinuo::time_point instante;
    };

    std::optional<std::string> renovarAgora(std::stop_token parar);
    bool parear(const nlohmann::json* maquina);
    void esquecer();
    void guardar(const nlohmann::json& resposta);
    void gravar(const std::string& chave, const nlohmann::json& objeto);
    nlohmann::json postar(std::string_view caminho, const nlohmann::json& corpo, const std::optional<std::string>& acesso,
                          std::stop_token parar);
    std::optional<std::string> acessoValido() const;

    const std::string portal_;
    const std::string dispositivo_;
    const std::filesystem::path pasta_;
    const std::string versao_;
    const std::optional<std::string> projeto_;
    const std::shared_ptr<Cofre> cofre_;
    const std::shared_ptr<Historico> historico_;
    const std::shared_ptr<Relogio> relogio_;
    const ChamadaHttp http_;
    const std::function<std::string()> nomeDoHost_;

    mutable std::mutex mutex_;
    bool conectada_ = false;
    std::optional<std::string> nome_;
    std::optional<std::string> recusa_;
    std::optional<std::string> acesso_;
    std::optional<RelogioContinuo::time_point> vence_;  // none: expired
    std::map<std::string, Pedido> pedidos_;
    std::shared_future<std::optional<std::string>> renovando_;
    std::uint64_t epoca_ = 0;
};

}  // namespace zentrivo

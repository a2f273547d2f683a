#pragma once

#include "Apoio/ServidorFalso.hpp"
#include "Nucleo/Portal/ErroDoPortal.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace zentrivo {

inline void PrintTo(const ErroDoPortal& erro, std::ostream* saida) { *saida << "ErroDoPortal(\"" << erro.description() << "\")"; }

}  // namespace zentrivo

namespace zentrivo::teste {

// The Portal on the loopback HTTPS test server, reached through the real client.
//
// Session routes: "POST /api/auth/aplicativo/token" plays the code exchange (the code must
// come from autorizar(), its verifier must give the kept S256 challenge and the redirect
// address must match) and the refresh (a refresh token it handed out); tokens it hands out
// are "acesso-N" and "renovacao-N". "POST /api/auth/aplicativo/sair" and
// "GET /api/aplicativo/projetos" take only a bearer it handed out (else 401).
//
// Integration API (under "/api/integracoes/v1", bearer = credencial(), else 401):
// "GET /projetos/<key>/configuracao" serves configuracao() with its entity tag (304 when
// If-None-Match names it; 404 before one is set); "GET /segredos/<id>" serves segredo()
// bodies (404 for others); "POST /maquinas/<name>/entrada" answers {} or the grant
// concessao(); "POST /eventos" acknowledges every event id of the body in "ids_recebidos" and
// keeps the ids of each request (lotes()).
//
// Scripted answers: roteiro() queues answers (status, headers such as "ETag" or
// "Retry-After", body, delay) for a method and path; they are served first, in order, and
// the route's own behaviour resumes when they run out. Every request is in the log
// (servidor().pedidos()).
class PortalFalso {
public:
    static constexpr const char* dispositivo = "estacao-teste";
    static constexpr const char* rotaDoToken = "/api/auth/aplicativo/token";
    static constexpr const char* rotaDeSaida = "/api/auth/aplicativo/sair";
    static constexpr const char* rotaDosProjetos = "/api/aplicativo/projetos";

    PortalFalso();
    PortalFalso(const PortalFalso&) = delete;
    PortalFalso& operator=(const PortalFalso&) = delete;

    ServidorFalso& servidor() { return servidor_; }
    std::string endereco() const { return servidor_.endereco(); }
    std::shared_ptr<RedeCurl> rede() const { return servidor_.rede(); }
    const std::string& autoridadePem() const { return servidor_.autoridadePem(); }

    // Answers served before the route's own, in order, for this method and path.
    void roteiro(std::string metodo, std::string caminho, std::vector<RespostaFalsa> respostas);

    // --- Sign-in ---
    // What the authorization page does once the person agrees: keeps the challenge and the
    // redirect address and returns the code it hands the browser.
    std::string autorizar(const std::string& desafio, const std::string& retorno);
    // "nome" of token answers (default "Ana Souza"); nothing leaves it out.
    void nome(std::optional<std::string> nome);
    // "prazo" of token answers (default 3600); null leaves it out.
    void prazo(nlohmann::json prazo);
    // The "maquina" block of code exchanges (default: a "vq_" credential for `dispositivo`
    // with a "validade"); null leaves it out.
    void maquina(nlohmann::json bloco);
    const std::string& credencial() const { return credencial_; }
    // A refresh token the fake accepts (for a secret store set up by the test).
    std::string novaRenovacao();
    // Refresh tokens it no longer accepts from now on (the refresh then answers 401).
    void revogarRenovacoes();
    // The bearers of accepted sign-outs, in order.
    std::vector<std::string> saidas() const;

    // --- Projects ---
    // The body of the project list (default: two projects).
    void projetos(nlohmann::json corpo);

    // --- Integration API ---
    static constexpr const char* baseDaIntegracao = "/api/integracoes/v1";
    // The configuration document and its entity tag (none: no ETag header, never 304).
    void configuracao(nlohmann::json documento, std::optional<std::string> etag);
    // The answer body of a secret.
    void segredo(const std::string& id, nlohmann::json corpo);
    // "concessao_ate" of entry answers (none leaves it out).
    void concessao(std::optional<std::string> ate);
    // Time every "/eventos" answer takes (the benchmark's latency).
    void atrasoDosEventos(std::chrono::milliseconds atraso);
    // While on, every "/eventos" request stays unanswered (and out of lotes()) until the
    // server's liberar() or its end: an upload in flight.
    void segurarEventos(bool segurar);
    // Event ids of each "/eventos" request the default route answered, in order.
    std::vector<std::vector<std::string>> lotes() const;

private:
    RespostaFalsa token(const PedidoRecebido& pedido);
    std::optional<std::string> portador(const PedidoRecebido& pedido) const;
    RespostaFalsa emitir(bool comMaquina);
    std::optional<RespostaFalsa> roteirizada(const std::string& metodo, const std::string& caminho);
    void integracao(const std::string& metodo, const std::string& padrao,
                    std::function<RespostaFalsa(const PedidoRecebido&)> rota);
    RespostaFalsa eventos(const PedidoRecebido& pedido);

    struct Autorizacao {
        std::string desafio;
        std::string retorno;
    };

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::deque<RespostaFalsa>> roteiros_;
    std::map<std::string, Autorizacao> codigos_;
    std::set<std::string> renovacoes_;
    std::set<std::string> acessos_;
    std::vector<std::string> saidas_;
    std::optional<std::string> nome_ = "Ana Souza";
    nlohmann::json prazo_ = 3600;
    std::string credencial_ = "vq_credencial-da-estacao";
    nlohmann::json maquina_;
    nlohmann::json projetos_;
    int emitidos_ = 0;
    std::optional<nlohmann::json> configuracao_;
    std::optional<std::string> etag_;
    std::map<std::string, nlohmann::json> segredos_;
    std::optional<std::string> concessao_;
    std::chrono::milliseconds atrasoDosEventos_{0};
    bool segurarEventos_ = false;
    std::vector<std::vector<std::string>> lotes_;

    ServidorFalso servidor_;  // last: its routes use the state above
};

// The ErroDoPortal that `f` throws (a test failure when it throws none).
template <typename F> ErroDoPortal falhaDoPortal(F&& f) {
    try {
        f();
    } catch (const ErroDoPortal& e) {
        return e;
    }
    ADD_FAILURE() << "no ErroDoPortal thrown";
    return ErroDoPortal("");
}

}  // namespace zentrivo::teste

#pragma once

#include "Nucleo/Plataforma/RedeCurl.hpp"

#include <httplib.h>
#include <openssl/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zentrivo::teste {

// A self-signed certificate for 127.0.0.1 and localhost, made with OpenSSL in memory.
class CertificadoDeTeste {
public:
    static std::shared_ptr<const CertificadoDeTeste> gerar();
    // One per test program, shared by every server that takes the default.
    static std::shared_ptr<const CertificadoDeTeste> padrao();

    ~CertificadoDeTeste();
    CertificadoDeTeste(const CertificadoDeTeste&) = delete;
    CertificadoDeTeste& operator=(const CertificadoDeTeste&) = delete;

    const std::string& pem() const { return pem_; }
    X509* x509() const { return x509_; }
    EVP_PKEY* chave() const { return chave_; }

private:
    CertificadoDeTeste() = default;
    X509* x509_ = nullptr;
    EVP_PKEY* chave_ = nullptr;
    std::string pem_;
};

// What the server received, as the route sees it and the log keeps it. cpp-httplib drops
// headers whose value is empty.
struct PedidoRecebido {
    std::string metodo;
    std::string caminho;  // decoded path, without the query
    std::string alvo;     // the request target as sent (path and query, still encoded)
    std::multimap<std::string, std::string> consulta;  // decoded query items
    std::vector<std::pair<std::string, std::string>> cabecalhos;
    std::string corpo;
    std::vector<std::string> partes;  // the route pattern's capture groups

    std::optional<std::string> cabecalho(std::string_view nome) const;  // without ASCII case
    std::optional<std::string> item(const std::string& nome) const;     // first query item
};

// A scripted answer. `segurar` keeps the request open until liberar() or the end of the
// server (for time-outs and cancellation); `atraso` waits that long first (ended early by
// the end of the server); `derrubar` sends the head and drops the connection mid-body;
// `emPedacos` sends the body chunked (no length known in advance).
struct RespostaFalsa {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> cabecalhos;
    std::string corpo;
    std::string tipo;  // Content-Type; empty sends none
    bool segurar = false;
    std::chrono::milliseconds atraso{0};
    bool derrubar = false;
    bool emPedacos = false;

    static RespostaFalsa json(int status, std::string corpo);
    static RespostaFalsa texto(int status, std::string corpo);
    static RespostaFalsa redirecionar(std::string destino, int status = 302);

    RespostaFalsa&& com(std::string nome, std::string valor) &&;
};

using RotaFalsa = std::function<RespostaFalsa(const PedidoRecebido&)>;

// Loopback HTTPS server (cpp-httplib) on 127.0.0.1 with a port chosen by the system.
// Routes are a method ("*" for any) plus an ECMAScript pattern matched against the whole
// decoded path; the route added last wins, so a test can override a fake's default; HEAD uses
// the GET routes. Unmatched requests get 404 {"error":"rota desconhecida"}. Every request is
// logged before its route runs. Route closures run on the server's threads (up to 8 at once,
// held requests included), never under the server's lock; guard their own state, and let it
// outlive the server (declare it before the server).
//
//   ServidorFalso servidor;
//   servidor.rota("POST", "/rest/api/3/issue/([A-Z]+-[0-9]+)/comment", [&](const PedidoRecebido& p) {
//       return RespostaFalsa::json(201, "{\"id\":\"10\"}").com("Date", "...");   // p.partes[0] = key
//   });
//   servidor.responderEmSequencia("GET", "/me", {RespostaFalsa::json(429, "{}").com("Retry-After", "2"),
//                                                RespostaFalsa::json(200, "{}")});
//   // the client under test gets servidor.endereco() as its base, servidor.rede() as transport
//   EXPECT_EQ(servidor.contagem("GET", "/me"), 2u);
//
// Fakes of outside services (Jira, Microsoft, Portal) own one and add their routes.
class ServidorFalso {
public:
    explicit ServidorFalso(std::shared_ptr<const CertificadoDeTeste> certificado = CertificadoDeTeste::padrao());
    ~ServidorFalso();
    ServidorFalso(const ServidorFalso&) = delete;
    ServidorFalso& operator=(const ServidorFalso&) = delete;

    int porta() const { return porta_; }
    // "https://127.0.0.1:<port>" plus the path; `url` with host "localhost" names the same
    // server under another host (for cross-host redirects).
    std::string endereco(std::string_view caminho = "") const;
    std::string enderecoLocalhost(std::string_view caminho = "") const;

    // A client that trusts this server's certificate (the real libcurl transport).
    std::shared_ptr<RedeCurl> rede() const;
    const std::string& autoridadePem() const { return certificado_->pem(); }

    void rota(std::string metodo, std::string padrao, RotaFalsa rota);
    void responder(std::string metodo, std::string padrao, RespostaFalsa resposta);
    // One answer per request, in order; the last one repeats.
    void responderEmSequencia(std::string metodo, std::string padrao, std::vector<RespostaFalsa> respostas);

    std::vector<PedidoRecebido> pedidos() const;
    std::size_t contagem(std::string_view metodo, std::string_view caminho) const;
    void esquecerPedidos();
    // Blocks until at least `n` requests arrived (to `caminho` when given); false when the
    // deadline passes first.
    bool esperarPedidos(std::size_t n, std::chrono::milliseconds prazo = std::chrono::seconds(10),
                        std::string_view caminho = "") const;
    // Lets every held request (and every later one) answer.
    void liberar();

private:
    struct Rota;
    void atender(const httplib::Request& pedido, httplib::Response& resposta);
    bool aguardar(std::chrono::milliseconds atraso, bool segurar);

    std::shared_ptr<const CertificadoDeTeste> certificado_;
    std::unique_ptr<httplib::SSLServer> servidor_;
    std::thread escuta_;
    int porta_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable mudou_;
    std::vector<std::shared_ptr<Rota>> rotas_;
    std::vector<PedidoRecebido> pedidos_;
    bool liberado_ = false;
    bool parando_ = false;
};

}  // namespace zentrivo::teste

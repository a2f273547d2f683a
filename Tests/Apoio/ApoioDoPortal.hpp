#pragma once

#include "Apoio/ClienteTcp.hpp"
#include "Apoio/Enderecos.hpp"
#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/PortalFalso.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Historico/Historico.hpp"
#include "Nucleo/Portal/Ligacao.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"
#include "Nucleo/Portal/Sessao.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zentrivo::teste {

// One raw request on a new connection to 127.0.0.1; the whole answer.
inline std::string pedirHttp(std::uint16_t porta, std::string_view bruto) {
    ClienteTcp cliente("127.0.0.1", porta);
    cliente.enviar(bruto);
    return cliente.lerAteFechar(std::chrono::seconds(10)).bytes;
}

// Whether something listens on this loopback port.
inline bool aceitaConexao(std::uint16_t porta) {
    try {
        ClienteTcp cliente("127.0.0.1", porta);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Only characters of the base64url alphabet, and exactly `tamanho` of them.
inline bool base64url(std::string_view texto, std::size_t tamanho) {
    return texto.size() == tamanho &&
           texto.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string_view::npos;
}

inline std::string statusDe(const std::string& resposta) { return resposta.substr(0, resposta.find("\r\n")); }

// A transport that can be cut off: while off, every request fails as without network.
class RedeDesligavel final : public Rede {
public:
    explicit RedeDesligavel(std::shared_ptr<Rede> real) : real_(std::move(real)) {}
    void ligar(bool ligada) { ligada_ = ligada; }
    RespostaHttp enviar(const PedidoHttp& pedido) override {
        if (!ligada_) throw ErroDeRede(FalhaDeRede::semConexao);
        return real_->enviar(pedido);
    }

private:
    std::shared_ptr<Rede> real_;
    std::atomic<bool> ligada_{true};
};

// Waits (yielding, never sleeping) until a log line holds `trecho`; false after 10 s.
inline bool esperarRegistro(const Registro::Captura& captura, std::string_view trecho) {
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!captura.contem(trecho)) {
        if (std::chrono::steady_clock::now() > prazo) return false;
        std::this_thread::yield();
    }
    return true;
}


// A session on a fake Portal, with a secret store in memory, a history store in a temporary
// folder and a test clock.
struct SessaoDeTeste {
    explicit SessaoDeTeste(std::optional<std::string> projeto = "ABC", std::string dispositivo = PortalFalso::dispositivo);

    // Signs in without a browser: a request for port 4321, the Portal's code, the return.
    ResultadoDaEntrada entrarSemNavegador();

    PortalFalso portal;
    PastaTemporaria pasta;
    std::shared_ptr<CofreEmMemoria> cofre = std::make_shared<CofreEmMemoria>();
    std::shared_ptr<Historico> historico;
    std::shared_ptr<RelogioDeTeste> relogio = std::make_shared<RelogioDeTeste>();
    std::shared_ptr<RedeDesligavel> rede;
    std::string host = "host-teste";
    std::unique_ptr<Sessao> sessao;

    Sessao* operator->() const { return sessao.get(); }
};

// A paired machine on a fake Portal: the machine credential in an in-memory secret store, the
// pairing row in a history store of a temporary folder, a test clock, the Sao Paulo zone.
struct MaquinaNoPortal {
    MaquinaNoPortal();

    // Stores the fake's credential and the pairing row for `dispositivo`.
    void parear(const std::string& dispositivo = PortalFalso::dispositivo);
    std::unique_ptr<ProjetoPortal> projeto(const std::string& chave = "ABC", const std::string& dispositivo = PortalFalso::dispositivo);
    std::unique_ptr<Ligacao> ligacao(const std::string& projeto = "ABC", const std::string& portalComCaminho = "");
    // The link state row as JSON (empty object when absent).
    nlohmann::json estado();
    // Requests the fake received on this path.
    std::vector<PedidoRecebido> pedidosA(std::string_view caminho);

    PortalFalso portal;
    PastaTemporaria pasta;
    std::shared_ptr<CofreEmMemoria> cofre = std::make_shared<CofreEmMemoria>();
    std::shared_ptr<Historico> historico;
    std::shared_ptr<RelogioDeTeste> relogio = std::make_shared<RelogioDeTeste>();
    Fuso fuso;
};

}  // namespace zentrivo::teste

#pragma once

#include "Nucleo/Plataforma/ErroDaEscuta.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zentrivo {

// A TCP listener for small one-request-per-connection protocols, on one I/O thread of its own
// (standalone asio). It knows nothing of the protocol: each accepted connection gets a `Leitor`
// from the caller's factory, which receives the bytes as they arrive (its parser keeps its own
// state) and answers once through its `Conexao`. An answer is written whole, the send side is
// shut, whatever the peer still sends is drained for a short while (so the peer reads the answer
// instead of a reset), then the connection is closed.
//
// Deadlines run from accept (total) and from the last bytes received (idle) until the leitor
// calls `Conexao::lido()`; when one passes the connection is closed without a word. So that no
// peer can keep others out with idle connections: a peer other than `somenteDe` (when set) is
// closed at accept, unread and without taking a place; a peer at its `maximoPorPar`, and a full
// listener, give up their oldest connection still reading a request (else the oldest only
// draining after its answer) to the newcomer. A newcomer with no such connection to take the
// place of is closed at once, unread. Running out of descriptors pauses accepting briefly instead
// of ending it; any other accept failure ends the listener, which `viva()` then tells and
// `aoMorrer` reports once.
class Escuta {
public:
    struct Opcoes {
        // The local address to bind, as an IPv4 or IPv6 literal ("0.0.0.0", "127.0.0.1", "::").
        std::string endereco = "127.0.0.1";
        // 0 lets the system choose; `porta()` tells the bound one.
        std::uint16_t porta = 0;
        std::size_t maximoDeConexoes = 64;
        // The most connections one peer address may hold at once; zero means no limit of its own.
        std::size_t maximoPorPar = 0;
        // The only peer address accepted (an IP literal, compared as `Conexao::par()` reads it);
        // empty accepts any.
        std::string somenteDe{};
        // From accept until `lido()`; zero means none.
        std::chrono::milliseconds prazoTotal{0};
        // Without bytes from the peer, until `lido()`; zero means none.
        std::chrono::milliseconds prazoOcioso{0};
        // How long the peer's leftover bytes are drained after the answer.
        std::chrono::milliseconds drenagem{1000};
        // The pause before accepting again after running out of descriptors.
        std::chrono::milliseconds pausaSemDescritores{100};
        // The largest piece handed to `Leitor::receber` at once.
        std::size_t leituraMaxima = 16384;
    };

    // One accepted connection as its leitor and the code answering it see it. Shared; the
    // connection closes when the last holder drops it unanswered, or when the listener closes.
    class Conexao {
    public:
        virtual ~Conexao() = default;
        // The peer's IP address text, cut at "%" and with a leading "::ffff:" removed, so an IPv4
        // peer reached over IPv6 reads as its plain IPv4 text; empty when it cannot be told.
        virtual const std::string& par() const = 0;
        // The request is complete: the deadlines stop and no more bytes are delivered. Only from
        // inside `Leitor::receber`.
        virtual void lido() = 0;
        // Writes these bytes as the whole answer, then closes (lingering). Any thread; only the
        // first answer counts, and none after the connection was closed.
        virtual void responder(std::string bytes) = 0;
        // Closes without answering. Any thread.
        virtual void fechar() = 0;
    };

    // Receives one connection's bytes in order, on the I/O thread: it must not block (hand long
    // work to another thread and answer from there).
    class Leitor {
    public:
        virtual ~Leitor() = default;
        virtual void receber(std::string_view pedaco, const std::shared_ptr<Conexao>& conexao) = 0;
    };
    using Fabrica = std::function<std::unique_ptr<Leitor>()>;
    // Called once on the I/O thread when accepting ends by a failure; the text says why.
    using AoMorrer = std::function<void(const std::string& motivo)>;

    // Binds (address reuse on, never port sharing) and listens before returning; throws
    // ErroDaEscuta when that fails.
    Escuta(Opcoes opcoes, Fabrica fabrica, AoMorrer aoMorrer = {});
    // Closes like `fechar()`.
    ~Escuta();
    Escuta(const Escuta&) = delete;
    Escuta& operator=(const Escuta&) = delete;

    std::uint16_t porta() const noexcept;
    // False once accepting ended by a failure (not by `fechar()`).
    bool viva() const noexcept;
    // Connections open now, lingering ones included.
    std::size_t abertas() const noexcept;

    // Stops accepting, closes every open connection and waits for the I/O thread. Later answers
    // are dropped. Never from the I/O thread (a leitor or `aoMorrer`).
    void fechar();

private:
    struct Estado;
    class Atendimento;
    std::shared_ptr<Estado> estado_;
};

}  // namespace zentrivo

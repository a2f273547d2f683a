#pragma once

#include "Nucleo/Chamadas/Chamadas.hpp"
#include "Nucleo/Chamadas/PedidoHTTP.hpp"
#include "Nucleo/Plataforma/Escuta.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace zentrivo {

// The command listener: plain HTTP/1.1, one request per connection read under a total deadline
// from accept, malformed requests refused (400/413), the rest handed to the handler on a worker
// (at most `emAndamento` at once; more wait their turn) and its answer written once. With the
// Portal's address set, connections from any other address are closed at accept, unread; one
// address holds at most `maximoPorPar` connections, and a full listener gives the place of its
// oldest connection still reading to a newcomer (see Escuta), so idle connections cannot keep
// the Portal out.
class EscutaDasChamadas {
public:
    using Atender = std::function<Chamadas::Resposta(const PedidoHTTP&, std::stop_token)>;

    struct Opcoes {
        std::optional<std::string> endereco{};    // none: every interface, "0.0.0.0"
        std::uint16_t porta = 0;                  // 0: any free port
        std::optional<std::string> ipDoPortal{};  // none or empty: any peer
        std::chrono::milliseconds prazo{10000};
        std::size_t maximoDeConexoes = 64;
        std::size_t maximoPorPar = 32;  // half the places: a burst of one peer still fits
        std::size_t emAndamento = 16;
        std::chrono::milliseconds drenagem{1000};
    };

    // Listening when it returns; throws ErroDaEscuta. `aoMorrer` as for Escuta.
    static std::unique_ptr<EscutaDasChamadas> abrir(Opcoes opcoes, Atender atender, Escuta::AoMorrer aoMorrer = {});
    // The handler's entry: `Chamadas::atender`.
    static Atender de(std::shared_ptr<Chamadas> chamadas);

    ~EscutaDasChamadas();

    std::uint16_t porta() const noexcept;
    bool viva() const noexcept;
    std::size_t abertas() const noexcept;
    // Closes the listener and its connections, asks running handlers to stop and waits for them.
    void fechar();

    // The status line, headers and body of an answer.
    static std::string respostaHTTP(int status, std::string_view corpo);

private:
    struct Fila;
    class Leitor;
    EscutaDasChamadas() = default;
    std::shared_ptr<Fila> fila_;
    std::unique_ptr<Escuta> escuta_;
};

}  // namespace zentrivo

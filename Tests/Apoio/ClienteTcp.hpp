#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrivo::teste {

// A plain blocking TCP client for listener tests: raw bytes in and out, every wait bounded.
class ClienteTcp {
public:
    // Connects to `endereco`:`porta` (IPv4 or IPv6 literal), from `origem` when given (for
    // instance 127.0.0.2, to be another peer on loopback). Throws std::runtime_error on failure.
    ClienteTcp(const std::string& endereco, std::uint16_t porta, const std::string& origem = {});
    ~ClienteTcp();
    ClienteTcp(const ClienteTcp&) = delete;
    ClienteTcp& operator=(const ClienteTcp&) = delete;

    // Sends everything; false when the peer refused it (closed or reset).
    bool enviar(std::string_view bytes);
    // Shuts the send side (the peer reads end of stream).
    void terminarEnvio();
    // Reads until the peer closes, a reset, or `prazo`; `fechou` tells whether the end came.
    struct Leitura {
        std::string bytes;
        bool fechou = false;   // end of stream or reset before the deadline
        bool reiniciada = false;  // ended by a reset
    };
    Leitura lerAteFechar(std::chrono::milliseconds prazo = std::chrono::seconds{5});
    // True when something (bytes or the end) arrives within `prazo`.
    bool algoChega(std::chrono::milliseconds prazo);
    void fechar();

    int descritor() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace zentrivo::teste

#pragma once

#include "Nucleo/Plataforma/ErroDeRede.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrivo {

using CabecalhosHttp = std::vector<std::pair<std::string, std::string>>;

// Header names compare without ASCII case.
bool mesmoNomeDeCabecalho(std::string_view a, std::string_view b);

// One HTTPS request. `corpo` holds raw bytes (any byte, NUL included); absent means no body.
struct PedidoHttp {
    static constexpr std::size_t limitePadrao = std::size_t{32} << 20;

    std::string metodo = "GET";
    std::string url;
    CabecalhosHttp cabecalhos;
    std::optional<std::string> corpo;
    // Total time for the whole exchange (connection, redirects and body).
    std::chrono::milliseconds tempoLimite{30000};
    // Largest answer body accepted (after decompression); a larger one is a transport failure.
    std::size_t limiteDoCorpo = limitePadrao;
    // Stopping it aborts the exchange at once with FalhaDeRede::cancelado.
    std::stop_token parar;
    // When set, the body of the last hop goes to it piece by piece as it arrives (whatever the
    // status) instead of into `RespostaHttp::corpo`, still within `limiteDoCorpo`; answering
    // false ends the exchange with FalhaDeRede::outra. Called on the sending thread.
    std::function<bool(std::string_view)> aoReceber = {};
};

// The HTTP answer of the last hop (after redirects). Any status is an answer, 4xx and 5xx
// included; only the absence of an answer is an error (ErroDeRede).
struct RespostaHttp {
    long status = 0;
    CabecalhosHttp cabecalhos;  // as received, values without surrounding blanks
    std::string corpo;

    // The first header with this name, compared without ASCII case.
    std::optional<std::string> cabecalho(std::string_view nome) const;
    // A 2xx status.
    bool sucesso() const noexcept { return status >= 200 && status <= 299; }
};

// The transport every client receives. Implementations are safe to call from several
// threads at once; `enviar` blocks the calling thread.
class Rede {
public:
    virtual ~Rede() = default;
    // Throws ErroDeRede when no HTTP answer arrives.
    virtual RespostaHttp enviar(const PedidoHttp& pedido) = 0;
};

// Strict "valid address" check: an absolute URL, scheme "://" [user "@"] host [":" port] then
// path, query and fragment, whose host is a name, an IPv4 address or an IPv6 one in brackets and
// whose port is 0 to 65535; with no white space, control or non-ASCII bytes, none of
// < > " { } | \ ^ `, and every "%" followed by two hexadecimal digits. Parsed here, not by the
// transport: the program's start checks its Portal address without loading libcurl.
bool enderecoValido(std::string_view endereco);

// The scheme and host of an absolute URL, both lower-cased (ASCII); nothing when the text does not
// parse as one or has no host. Looser than enderecoValido (only white space and control bytes
// are refused outside the scheme and authority): it only reads, it does not vouch.
struct PartesDoEndereco {
    std::string esquema;
    std::string host;
    bool operator==(const PartesDoEndereco&) const = default;
};
std::optional<PartesDoEndereco> partesDoEndereco(std::string_view endereco);

}  // namespace zentrivo

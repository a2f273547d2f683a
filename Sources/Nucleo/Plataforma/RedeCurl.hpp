#pragma once

#include "Nucleo/Plataforma/Rede.hpp"

#include <string>

namespace zentrivo {

// The production transport over libcurl. Every request: https only (redirects included, at
// most 5), certificate and host checks always on, no cookies, cache or .netrc, an
// "Authorization" header never sent to another host, port or scheme after a redirect, gzip
// and deflate answers decoded. Nothing about a request is ever logged. libcurl opens with the
// first request: a program that makes none (or not yet) never loads it.
class RedeCurl final : public Rede {
public:
    // Test seam: trusts only the given PEM certificate as an authority (the loopback test
    // server's) and ignores proxy settings. The application sets it only in a "laboratorio"
    // build, to reach the fakes of the tests.
    struct ParaTestes {
        std::string autoridadePem;
    };

    RedeCurl();
    explicit RedeCurl(ParaTestes teste);

    RespostaHttp enviar(const PedidoHttp& pedido) override;

private:
    std::string autoridadePem_;
    bool teste_ = false;
};

}  // namespace zentrivo

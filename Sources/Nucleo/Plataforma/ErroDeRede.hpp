#pragma once

#include "Nucleo/Base/Erro.hpp"

#include <string_view>

namespace zentrivo {

enum class FalhaDeRede {
    pedidoInvalido,      // bad address, method or header: nothing was sent
    protocoloRecusado,   // not https (also a redirect to http)
    semConexao,          // name not resolved, connection refused
    certificado,         // server certificate not trusted or not for this host
    tempoEsgotado,
    cancelado,
    respostaGrande,      // body over PedidoHttp::limiteDoCorpo
    redirecionamentos,   // too many redirects
    interrompida,        // connection dropped mid-exchange
    outra,
};

// Short Portuguese label of a failure kind ("tempo esgotado" ...), for callers' sentences.
std::string_view nomeDaFalha(FalhaDeRede falha);

// No HTTP answer at all. The sentence is "falha de rede (<label>)"; it never carries the
// address, headers or body (they may hold credentials).
class ErroDeRede : public Erro {
public:
    explicit ErroDeRede(FalhaDeRede falha, int codigo = 0);

    FalhaDeRede falha() const noexcept { return falha_; }
    std::string_view tipo() const noexcept { return nomeDaFalha(falha_); }
    // The transport library's own code (0 when the failure was found before sending).
    int codigo() const noexcept { return codigo_; }

private:
    FalhaDeRede falha_;
    int codigo_;
};

}  // namespace zentrivo

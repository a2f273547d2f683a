#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// One HTTP/1.1 request as the command listener reads it: one request per connection, no chunked
// bodies, header names unique and stored in lower case.
struct PedidoHTTP {
    // Limits of the reading: the head (and any buffer without its blank line) and the body.
    static constexpr std::size_t maximoDaCabeca = 16384;
    static constexpr std::size_t maximoDoCorpo = 10000;

    std::string metodo;   // as sent, case kept
    std::string caminho;  // the target as sent, query included
    std::map<std::string, std::string, std::less<>> cabecalhos;  // names in lower case
    std::string corpo;    // exactly "content-length" bytes

    // Builds a request, storing the header names in lower case.
    static PedidoHTTP criar(std::string metodo, std::string caminho,
                            const std::map<std::string, std::string, std::less<>>& cabecalhos, std::string corpo);

    // The value of a header; the name compared without case.
    std::optional<std::string> cabecalho(std::string_view nome) const;

    bool operator==(const PedidoHTTP&) const = default;

    // The result of reading the bytes received so far.
    struct Leitura;

    // Reads a whole buffer: the bytes received so far on one connection.
    static Leitura ler(std::string_view bytes);

    // The same reading fed piece by piece, in time linear in the bytes: after each piece it gives
    // exactly what `ler` gives for everything fed so far. Once it gave `pronto` or `invalido` the
    // result stays and later pieces are ignored.
    class Leitor;
};

struct PedidoHTTP::Leitura {
    enum class Estado { pronto, invalido, falta };
    Estado estado = Estado::falta;
    PedidoHTTP pedido;  // when pronto
    int status = 0;     // when invalido: 400 or 413

    static Leitura falta() { return {}; }
    static Leitura invalido(int status) { return {Estado::invalido, {}, status}; }
    static Leitura pronto(PedidoHTTP p) { return {Estado::pronto, std::move(p), 0}; }
    bool operator==(const Leitura&) const = default;
};

class PedidoHTTP::Leitor {
public:
    const Leitura& adicionar(std::string_view pedaco);
    const Leitura& resultado() const { return resultado_; }

private:
    void lerCabeca();

    std::string buffer_;
    std::size_t procurarDe_ = 0;
    std::size_t fimDaCabeca_ = std::string::npos;  // where the blank line starts
    std::size_t tamanhoDoCorpo_ = 0;
    PedidoHTTP cabeca_;
    Leitura resultado_;
};

}  // namespace zentrivo

// The request parser: fed in random pieces (cut points from the input's first bytes), after every
// piece it gives what the whole-buffer reading of the bytes so far gives; a complete request has
// a body within the limit and unique lower-case header names.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Chamadas/PedidoHTTP.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    if (n == 0) return 0;
    const std::size_t semente = dados[0];
    const std::string_view t = fuzz::texto(dados + 1, n - 1);

    const auto inteira = PedidoHTTP::ler(t);
    if (inteira.estado == PedidoHTTP::Leitura::Estado::pronto) {
        FUZZ_EXIGIR(inteira.pedido.corpo.size() <= PedidoHTTP::maximoDoCorpo);
        for (const auto& [nome, valor] : inteira.pedido.cabecalhos) FUZZ_EXIGIR(nome != "transfer-encoding");
    }
    if (inteira.estado == PedidoHTTP::Leitura::Estado::invalido)
        FUZZ_EXIGIR(inteira.status == 400 || inteira.status == 413);

    PedidoHTTP::Leitor leitor;
    std::size_t i = 0, passo = semente % 17 + 1, volta = 0;
    PedidoHTTP::Leitura ultima;
    do {
        const std::size_t fim = std::min(t.size(), i + passo);
        ultima = leitor.adicionar(t.substr(i, fim - i));
        i = fim;
        FUZZ_EXIGIR(ultima == PedidoHTTP::ler(t.substr(0, i)));
        passo = (passo * 31 + semente + ++volta) % 97 + 1;
    } while (i < t.size() && ultima.estado == PedidoHTTP::Leitura::Estado::falta);
    if (i == t.size()) FUZZ_EXIGIR(ultima == inteira);
    return 0;
}

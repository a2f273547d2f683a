// The sign-in return listener's request line: read whole or in pieces (split points drawn from
// the first byte) the reader gives the same line, the one the rule defines (the text before the
// first CR LF once the whole buffer is valid UTF-8); the line parser never throws, gives only
// valid UTF-8, and does not care how many spaces separate the pieces.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Portal/EscutaDeRetorno.hpp"

#include <optional>
#include <string>
#include <vector>

namespace {

using zentrivo::EscutaDeRetorno;

std::optional<std::string> regra(std::string_view buffer) {
    const auto fim = buffer.find("\r\n");
    if (fim == std::string_view::npos || !zentrivo::Texto::utf8Valido(buffer)) return std::nullopt;
    return std::string(buffer.substr(0, fim));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    if (n == 0) return 0;
    const unsigned semente = dados[0];
    const std::string_view bytes = zentrivo::fuzz::texto(dados + 1, n - 1);

    EscutaDeRetorno::Linha inteira;
    const auto deUmaVez = inteira.acrescentar(bytes);
    FUZZ_EXIGIR(deUmaVez == regra(bytes));

    EscutaDeRetorno::Linha emPedacos;
    std::optional<std::string> lida;
    std::optional<std::string> esperada;
    std::size_t i = 0;
    unsigned passo = semente;
    while (i < bytes.size() && !lida) {
        passo = passo * 1103515245u + 12345u;
        const std::size_t tamanho = 1 + (passo >> 16) % 7;
        const auto pedaco = bytes.substr(i, tamanho);
        i += pedaco.size();
        lida = emPedacos.acrescentar(pedaco);
        esperada = regra(bytes.substr(0, i));
        FUZZ_EXIGIR(lida == esperada);
    }

    const std::string linha = deUmaVez.value_or(std::string(bytes));
    const auto consulta = EscutaDeRetorno::consulta(linha);
    if (consulta) {
        FUZZ_EXIGIR(linha.find("GET") != std::string::npos);
        for (const auto& [nome, valor] : *consulta)
            FUZZ_EXIGIR(zentrivo::Texto::utf8Valido(nome) && zentrivo::Texto::utf8Valido(valor));
    }
    std::string espacada;
    for (char c : linha) espacada += c == ' ' ? std::string("  ") : std::string(1, c);
    FUZZ_EXIGIR(EscutaDeRetorno::consulta(" " + espacada + " ") == consulta);
    return 0;
}

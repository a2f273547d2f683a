// Chat HTML to plain text: any bytes give valid text of at most 3000 characters with no blank
// line; and the HTML the machine writes for a text reads back as that text, lines collapsed.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Teams/Mensagens.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    const std::string t = Texto::reparado(fuzz::texto(dados, n));

    const std::string lido = Mensagens::textoPuro(t);
    FUZZ_EXIGIR(Texto::utf8Valido(lido));
    FUZZ_EXIGIR(Texto::contar(lido, 3001) <= 3000);
    FUZZ_EXIGIR(lido.find("\n\n") == std::string::npos && !lido.starts_with('\n') && !lido.ends_with('\n'));

    std::string esperado;
    for (const std::string& linha : Texto::linhas(t)) {
        const std::string limpa = Texto::colapsado(linha);
        if (limpa.empty()) continue;
        if (!esperado.empty()) esperado += '\n';
        esperado += limpa;
    }
    FUZZ_EXIGIR(Mensagens::textoPuro(Texto::escaparHtml(t)) == Texto::cortado(esperado, 3000));

    (void)Mensagens::textoPuro(fuzz::texto(dados, n));  // outside bytes as they come
    return 0;
}

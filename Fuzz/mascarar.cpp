// Masking of credential-like tokens: what comes out holds none (masking it again changes
// nothing, and a real-form token placed next to the text is gone), and the tail forms never
// throw nor break UTF-8.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Agentes/Mascara.hpp"
#include "Nucleo/Base/Texto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    const std::string_view bruto = fuzz::texto(dados, n);
    const std::string t = Texto::reparado(bruto);
    const std::string m = agentes::mascarar(t);
    FUZZ_EXIGIR(agentes::mascarar(m) == m);
    FUZZ_EXIGIR(Texto::utf8Valido(m));
    // A real-form Atlassian token (no separator after its prefix) next to any text is masked whole.
    static const std::string atlassian = "ATATT3xFfGF0" + std::string(40, 'k') + "-_Zz09=0A1B2C3D";
    FUZZ_EXIGIR(agentes::mascarar(atlassian + " " + t).starts_with("*** "));
    FUZZ_EXIGIR(agentes::mascarar(t + " " + atlassian).ends_with(" ***"));
    const std::size_t corte = n ? dados[0] % (t.size() + 1) : 0;
    (void)agentes::mascaradoDesde(t, corte);
    const std::string u = agentes::ultimosMascarados(t, corte % 64);
    FUZZ_EXIGIR(Texto::utf8Valido(u));
    (void)agentes::mascarar(bruto);  // outside bytes as they come
    return 0;
}

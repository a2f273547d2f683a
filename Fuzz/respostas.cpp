// The chat reply rule: any reply and project key give a reading; a question never decides, an
// approval always names a card, and a key found is the project's upper-case key and a dash.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Registros/Respostas.hpp"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    FuzzedDataProvider p(dados, n);
    const std::string projeto = p.ConsumeRandomLengthString(12);
    const std::string texto = p.ConsumeRemainingBytesAsString();
    const Respostas::Leitura l = Respostas::interpretar(texto, projeto);
    FUZZ_EXIGIR(!l.decisao || *l.decisao == "autorizar" || *l.decisao == "devolver");
    FUZZ_EXIGIR(l.decisao != "autorizar" || l.chave.has_value());
    if (texto.find('?') != std::string::npos) FUZZ_EXIGIR(!l.decisao);
    // Upper case can shorten the key in bytes ("ı" gives "I"): compare with the upper-cased key.
    const std::string chaveDoProjeto = Texto::maiusculas(projeto);
    if (l.chave) FUZZ_EXIGIR(l.chave->starts_with(chaveDoProjeto + "-") && l.chave->size() > chaveDoProjeto.size() + 1);
    return 0;
}

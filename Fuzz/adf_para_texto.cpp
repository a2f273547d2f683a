// Rich text to plain text: any JSON document (deeply nested ones included) gives some text,
// valid UTF-8, without failing.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Jira/ADF.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    auto documento = Json::ler(fuzz::texto(dados, n));
    if (!documento) return 0;
    FUZZ_EXIGIR(Texto::utf8Valido(ADF::paraTexto(*documento)));
    return 0;
}

// Plain text to rich text and back: after one round the text is stable.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Jira/ADF.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    const std::string t = Texto::reparado(fuzz::texto(dados, n));
    const nlohmann::json documento = ADF::deTexto(t);
    FUZZ_EXIGIR(Json::ler(Json::escrever(documento, Json::Barras::simples)) == documento);
    const std::string uma = ADF::paraTexto(documento);
    const std::string duas = ADF::paraTexto(ADF::deTexto(uma));
    FUZZ_EXIGIR(duas == uma);
    (void)ADF::deTexto(fuzz::texto(dados, n));  // outside bytes as they come
    return 0;
}

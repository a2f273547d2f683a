// The grok reader of an agent tool's standard output, then the search for the final JSON answer.
#include "Fuzz/Apoio.hpp"
#include "Nucleo/Agentes/SaidaDosAgentes.hpp"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t n) {
    using namespace zentrivo;
    agentes::Leitura l = agentes::lerSaida(Ferramenta::grok, fuzz::texto(dados, n));
    try {
        (void)agentes::extrairJSON(l.texto);
    } catch (const FalhaDoAgente&) {
    }
    return 0;
}

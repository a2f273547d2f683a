#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"
#include "Nucleo/Ciclo/Analise.hpp"

#include "Nucleo/Base/Texto.hpp"

#include <stdexcept>

// Placeholder until the analysis stage lands: no card is ever analysed.

namespace zentrivo {

ResultadoDaOlhada AgenteDoCiclo::analisar(std::stop_token) { return ResultadoDaOlhada::nada(); }

ResultadoDaOlhada AgenteDoCiclo::analisar(const CardCompleto&, const nlohmann::json&, const std::string&, std::stop_token) {
    throw std::logic_error("not built");
}

bool AgenteDoCiclo::publicarSeDono(const CardCompleto&, const nlohmann::json&) { throw std::logic_error("not built"); }

namespace Analise {

bool igual(std::string_view a, std::string_view b) {
    const std::string na = Texto::normalizadoParaComparar(a);
    return !na.empty() && na == Texto::normalizadoParaComparar(b);
}

nlohmann::json dadosParaPrompt(const CardCompleto& card) { return {{"chave", card.card.chave}}; }

std::string montarPrompt(const std::string& modelo, const nlohmann::json&) { return modelo; }

}  // namespace Analise

}  // namespace zentrivo

#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include <stdexcept>

// Placeholder until the analysis stage lands: no card is ever analysed.

namespace zentrivo {

ResultadoDaOlhada AgenteDoCiclo::analisar(std::stop_token) { return ResultadoDaOlhada::nada(); }

ResultadoDaOlhada AgenteDoCiclo::analisar(const CardCompleto&, const nlohmann::json&, const std::string&, std::stop_token) {
    throw std::logic_error("not built");
}

bool AgenteDoCiclo::publicarSeDono(const CardCompleto&, const nlohmann::json&) { throw std::logic_error("not built"); }

}  // namespace zentrivo

#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include <stdexcept>

// Placeholder until the review and test stage lands: no card is ever reviewed.

namespace zentrivo {

std::optional<ResultadoDaOlhada> AgenteDoCiclo::revisar(std::stop_token) { return std::nullopt; }

ResultadoDaOlhada AgenteDoCiclo::revisar(const CardCompleto&, std::stop_token) { throw std::logic_error("not built"); }

ResultadoDaOlhada AgenteDoCiclo::reprovar(const CardCompleto&, const std::string&, const std::vector<std::string>&) {
    throw std::logic_error("not built");
}

}  // namespace zentrivo

#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include <stdexcept>

// Placeholder until the screen stage lands.

namespace zentrivo {

ResultadoDaOlhada AgenteDoCiclo::montarTela(const CardCompleto&, std::stop_token) { throw std::logic_error("not built"); }

ResultadoDaOlhada AgenteDoCiclo::revisarTela(const CardCompleto&, std::stop_token) { throw std::logic_error("not built"); }

}  // namespace zentrivo

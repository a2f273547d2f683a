#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include <stdexcept>

// Placeholder until picking the next card lands.

namespace zentrivo {

std::optional<AgenteDoCiclo::Escolhido> AgenteDoCiclo::proximo(std::string_view, std::string_view, const PapelDe&,
                                                               const Aceita&, std::stop_token) {
    throw std::logic_error("not built");
}

}  // namespace zentrivo

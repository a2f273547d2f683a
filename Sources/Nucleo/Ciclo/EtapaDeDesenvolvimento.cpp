#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include <stdexcept>

// Placeholder until the development stage lands: no card is ever developed.

namespace zentrivo {

std::optional<ResultadoDaOlhada> AgenteDoCiclo::desenvolver(std::stop_token) { return std::nullopt; }

ResultadoDaOlhada AgenteDoCiclo::desenvolver(const CardCompleto&, std::stop_token) { throw std::logic_error("not built"); }

ResultadoDaOlhada AgenteDoCiclo::falhaDoDev(const std::string& chave, const std::string&) noexcept {
    return ResultadoDaOlhada::card(chave, "falhou");
}

}  // namespace zentrivo

#include "Nucleo/Ciclo/Ciclo.hpp"

// Placeholder until the return of stranded cards lands: nothing is ever moved.

namespace zentrivo {

std::vector<std::string> Ciclo::recolher(std::stop_token) noexcept { return {}; }

}  // namespace zentrivo

#pragma once

#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Visual/Card.hpp"

#include <functional>

namespace zentrivo::visual {

// The card that sets the number of agents per tool: one badge and counter per tool, then the
// explanation. A counter's new value (raised to 0 when negative) replaces only its tool's count
// in a copy of `agentes` handed to `mudar`. Every counter is disabled while `ocupado`.
class AgentesEmParalelo : public Card {
    Q_OBJECT

public:
    AgentesEmParalelo(AgentesConfig agentes, bool ocupado, std::function<void(AgentesConfig)> mudar, QWidget* pai = nullptr);
};

}  // namespace zentrivo::visual

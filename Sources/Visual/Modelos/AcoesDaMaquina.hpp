#pragma once

#include "Nucleo/Registros/AgentesConfig.hpp"

#include <functional>
#include <string>

namespace zentrivo::visual {

// The actions the machine and home screens call, in this order; the window model builds them
// (ModeloDoApp::acoes()) and each returns at once, the work running in the background. The
// machine screen names this record TelaMaquina::Acoes.
struct AcoesDaMaquina {
    std::function<void()> pausar;
    std::function<void()> retomar;
    std::function<void()> rodarCiclo;
    std::function<void()> verificar;
    std::function<void(AgentesConfig)> mudarAgentes;
    // A pause reply's message id and whether to confirm it (false discards it).
    std::function<void(const std::string& id, bool confirmar)> decidirResposta;
};

}  // namespace zentrivo::visual

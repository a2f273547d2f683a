#pragma once

#include "Nucleo/Base/Erro.hpp"

#include <string>
#include <utility>

namespace zentrivo {

// A child that could not be started (missing or non-executable program, missing working
// folder, no descriptors left). The description is the system's text of the error, e.g.
// "No such file or directory"; `numero` is the errno value.
class ErroDoProcesso : public Erro {
public:
    ErroDoProcesso(std::string frase, int errnoDoSistema) : Erro(std::move(frase)), numero(errnoDoSistema) {}

    int numero;
};

}  // namespace zentrivo

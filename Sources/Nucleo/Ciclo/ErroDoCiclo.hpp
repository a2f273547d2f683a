#pragma once

#include "Nucleo/Base/Erro.hpp"

#include <string>
#include <string_view>

namespace zentrivo {

// The cycle's failure: a complete Portuguese sentence. The named constructors are the
// sentences the cycle and the machine throw.
class ErroDoCiclo : public Erro {
public:
    using Erro::Erro;

    // A stage key without any usable Jira status.
    static ErroDoCiclo semStatus(std::string_view etapa) {
        return ErroDoCiclo("a projeção do Portal não tem o status '" + std::string(etapa) + "'");
    }
    // The project configuration names no status for the queue: no cycle can be built.
    static ErroDoCiclo semStatusDaFila() { return ErroDoCiclo("a configuração do Portal não tem o status da fila"); }
    // A command parameter outside what the contract allows.
    static ErroDoCiclo foraDaRegra() { return ErroDoCiclo("parâmetro fora da regra"); }
    // A command the cycle does not answer.
    // The application has no prompt folder.
    static ErroDoCiclo semPrompts() { return ErroDoCiclo("o app não tem os prompts dos agentes"); }
};

}  // namespace zentrivo

#include "Nucleo/Registros/Comando.hpp"

namespace zentrivo {

std::string_view rawValue(Acao acao) {
    switch (acao) {
        case Acao::pausar: return "pausar";
        case Acao::retomar: return "retomar";
        case Acao::ciclo: return "ciclo";
        case Acao::verificar: return "verificar";
        case Acao::atualizar: return "atualizar";
        case Acao::agentes: return "agentes";
        case Acao::arquitetura: break;
    }
    return "arquitetura";
}

std::optional<Acao> acaoDe(std::string_view texto) {
    for (Acao a : todasAsAcoes)
        if (rawValue(a) == texto) return a;
    return std::nullopt;
}

}  // namespace zentrivo

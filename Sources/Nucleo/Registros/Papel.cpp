#include "Nucleo/Registros/Papel.hpp"

namespace zentrivo {

namespace {

struct Rotulos {
    std::string_view raw, etapa, agente;
};

Rotulos rotulos(Papel papel) {
    switch (papel) {
        case Papel::analista: return {"analista", "Análise", "Analista"};
        case Papel::dev: return {"dev", "Desenvolvimento", "Dev Geral"};
        case Papel::ux: return {"ux", "Desenho da tela", "UX"};
        case Papel::revisor: return {"revisor", "Revisão e teste", "Revisor e Teste"};
        case Papel::revisorUX: return {"revisor-ux", "Revisão da tela", "Revisor e Teste (tela)"};
    }
    return {};
}

}  // namespace

std::string_view rawValue(Papel papel) { return rotulos(papel).raw; }
std::string_view etapa(Papel papel) { return rotulos(papel).etapa; }
std::string_view agente(Papel papel) { return rotulos(papel).agente; }

std::optional<Papel> papelDe(std::string_view texto) {
    for (auto papel : todosOsPapeis) {
        if (rawValue(papel) == texto) return papel;
    }
    return std::nullopt;
}

}  // namespace zentrivo

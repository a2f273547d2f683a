#pragma once

#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Visual/Componentes/Card.hpp"

#include <array>

namespace zentrivo::visual {

class Contador;

// The card that sets the number of agents per tool: one badge and counter per tool, then the
// explanation. A counter's press asks, through `pedido`, for a copy of the counts shown with
// only its tool's count replaced (a negative count is stored as 0); the owner shows what its
// model decided with `definirAgentes`. Every counter is disabled while `ocupado`.
class AgentesEmParalelo : public Card {
    Q_OBJECT

public:
    AgentesEmParalelo(AgentesConfig agentes, bool ocupado, QWidget* pai = nullptr);

    const AgentesConfig& agentes() const { return agentes_; }
    bool ocupado() const { return ocupado_; }
    // Update the counters in place.
    void definirAgentes(AgentesConfig agentes);
    void definirOcupado(bool ocupado);

signals:
    void pedido(zentrivo::AgentesConfig agentes);

private:
    QWidget* corpo();

    AgentesConfig agentes_;
    bool ocupado_;
    QWidget* ferramentas_ = nullptr;
    std::array<Contador*, todasAsFerramentas.size()> contadores_{};
};

}  // namespace zentrivo::visual

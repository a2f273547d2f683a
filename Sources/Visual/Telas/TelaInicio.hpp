#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Ciclo/RetratoDaMaquina.hpp"
#include "Visual/Telas/Pagina.hpp"

#include <functional>
#include <memory>

namespace zentrivo::visual {

class Botao;

// The home page: what the machine does right now. Its state with the machine's pause and the
// tools' usage pauses, today's counters, the runs in progress by stage and the agents per
// tool. "Retomar" and the agent counters call the actions given; both are disabled while
// `ocupado`. Updates in place from each new snapshot; an equal one changes nothing. Times of
// day are written in `fuso`, elapsed times against the snapshot's own instant.
class TelaInicio : public Pagina {
    Q_OBJECT

public:
    TelaInicio(RetratoDaMaquina retrato, bool ocupado, std::function<void(AgentesConfig)> mudarAgentes,
               std::function<void()> retomar, const Fuso& fuso = Fuso::local(), QWidget* pai = nullptr);
    ~TelaInicio() override;

    // False (and nothing touched) when both equal what is shown.
    bool definir(RetratoDaMaquina retrato, bool ocupado);

    Botao* botaoRetomar() const;

private:
    struct Partes;
    void mostrar();

    RetratoDaMaquina retrato_;
    bool ocupado_;
    std::function<void(AgentesConfig)> mudarAgentes_;
    std::function<void()> retomar_;
    Fuso fuso_;
    std::unique_ptr<Partes> partes_;
};

}  // namespace zentrivo::visual

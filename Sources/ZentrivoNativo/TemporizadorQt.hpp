#pragma once

#include "Nucleo/Atualizacao/Delegado.hpp"

#include <QObject>
#include <QTimer>

namespace zentrivo::nativo {

// The delegate's one-shot timer; made, armed and fired on the GUI thread.
class TemporizadorQt final : public Temporizador {
public:
    TemporizadorQt();

    void armar(std::chrono::milliseconds espera, std::function<void()> aoDisparar) override;
    void cancelar() override;

private:
    QTimer timer_;
    std::function<void()> aoDisparar_;
};

}  // namespace zentrivo::nativo

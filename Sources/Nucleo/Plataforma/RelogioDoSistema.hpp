#pragma once

#include <memory>

#include "Nucleo/Base/Relogio.hpp"

namespace zentrivo {

// The production clock: the system's wall clock, and waits that keep counting while the
// computer sleeps (CLOCK_BOOTTIME), woken at once by a stop.
class RelogioDoSistema final : public Relogio {
public:
    Instante agora() const override;
    RelogioContinuo::time_point continuo() const override;
    bool esperar(std::chrono::milliseconds duracao, std::stop_token parar) override;
};

}  // namespace zentrivo

#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

#include "Nucleo/Base/Relogio.hpp"

namespace zentrivo::teste {

// A clock that only moves when told to. `esperar` records the wait, runs the hook (so a test
// can act "during" the wait: another machine writes, a stop arrives), then moves both readings
// by the wait and returns at once.
class RelogioDeTeste final : public Relogio {
public:
    explicit RelogioDeTeste(Instante inicio = Instante{std::chrono::seconds{1'780'000'000}});

    Instante agora() const override;
    RelogioContinuo::time_point continuo() const override;
    bool esperar(std::chrono::milliseconds duracao, std::stop_token parar) override;

    void avancar(std::chrono::milliseconds quanto);
    void definir(Instante instante);
    // Runs inside each wait, before time moves; called without the clock's lock.
    void aoEsperar(std::function<void(std::chrono::milliseconds)> gancho);
    std::vector<std::chrono::milliseconds> esperas() const;

private:
    mutable std::mutex mutex_;
    Instante agora_;
    RelogioContinuo::time_point continuo_{std::chrono::hours{1}};
    std::vector<std::chrono::milliseconds> esperas_;
    std::function<void(std::chrono::milliseconds)> gancho_;
};

}  // namespace zentrivo::teste

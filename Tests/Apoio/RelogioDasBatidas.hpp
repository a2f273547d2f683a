#pragma once

#include "Nucleo/Base/Relogio.hpp"

#include <condition_variable>
#include <mutex>

namespace zentrivo::teste {

// A clock for the whole application: short waits (retries, a reservation's settling, the polls
// of a device code) pass at once and move it; a wait of a minute or more (the beat's interval,
// the browser sign-in's deadline) lasts until it is stopped or `bater` lets one through, then
// moves the clock by its length. Keeps no record of the waits, so it does not grow with them.
class RelogioDasBatidas final : public Relogio {
public:
    explicit RelogioDasBatidas(Instante inicio) : agora_(inicio) {}

    Instante agora() const override;
    RelogioContinuo::time_point continuo() const override;
    bool esperar(std::chrono::milliseconds duracao, std::stop_token parar) override;

    // Long waits begun so far.
    int longas() const;
    // Ends the long wait under way (the beat's, once nothing else waits long).
    void bater();

private:
    mutable std::mutex mutex_;
    std::condition_variable_any mudou_;
    Instante agora_;
    RelogioContinuo::time_point continuo_{std::chrono::hours{1}};
    int longas_ = 0;
    int batidas_ = 0;
};

}  // namespace zentrivo::teste

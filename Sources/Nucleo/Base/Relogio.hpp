#pragma once

#include <chrono>
#include <stop_token>

#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Base/RelogioContinuo.hpp"

namespace zentrivo {

// The one source of time and the one way the core waits. Services receive it from the
// composition root; every wait of the core (retry pauses, polls, settle waits, the beat) goes
// through `esperar`, so a stop ends it at once and tests run it at no cost.
// Implementations are safe to call from several threads at once.
class Relogio {
public:
    virtual ~Relogio() = default;

    // The wall-clock instant.
    virtual Instante agora() const = 0;
    // A reading that keeps counting while the computer sleeps, for expiries (tokens); compare
    // its readings with each other only.
    virtual RelogioContinuo::time_point continuo() const = 0;
    // Waits `duracao` (zero or less: no wait) or until `parar` is requested. True when the
    // whole time passed; false when stopped, also when `parar` was already stopped on entry.
    virtual bool esperar(std::chrono::milliseconds duracao, std::stop_token parar) = 0;

    // `esperar` in whole seconds (negative waits nothing), saturating instead of overflowing.
    bool esperarSegundos(std::int64_t segundos, std::stop_token parar);
};

}  // namespace zentrivo

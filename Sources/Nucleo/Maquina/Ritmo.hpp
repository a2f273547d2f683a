#pragma once

#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Ciclo/RetratoDaMaquina.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zentrivo {

// What the window shows of the machine after a refresh: the snapshot while a cycle runs,
// otherwise the machine's reason (none: the machine is still being prepared).
struct LeituraDaMaquina {
    std::optional<RetratoDaMaquina> retrato{};
    std::optional<std::string> motivo{};
    bool operator==(const LeituraDaMaquina&) const = default;
};

// The beat: the one loop that times the core. One thread repeats: a tick, a reading that it
// reports, then a wait of the interval's minutes on the clock's stop-aware wait (which keeps
// counting while the computer sleeps). Beats never overlap; the interval is asked again after
// every beat, so a change applies after the wait under way; a stop ends the wait at once.
// A failing step is logged and the beat goes on.
class Ritmo {
public:
    struct Passos {
        std::function<void()> tique;
        std::function<LeituraDaMaquina()> ler;
        // Whole minutes; values below 1 count as 1.
        std::function<std::int64_t()> intervaloMin;
        // Called on the beat's thread; it must only hand the reading on.
        std::function<void(LeituraDaMaquina)> relatar;
    };

    Ritmo(std::shared_ptr<Relogio> relogio, Passos passos);
    // Ends the beat (see encerrar).
    ~Ritmo();
    Ritmo(const Ritmo&) = delete;
    Ritmo& operator=(const Ritmo&) = delete;

    // Starts the thread; later calls do nothing.
    void iniciar();
    // Asks the beat to end: the wait under way ends at once, a step under way runs to its end.
    // Returns at once; callable from a step.
    void parar();
    // parar, then joins the thread; idempotent. Not from a step.
    void encerrar();
    bool rodando() const;

    // The wait in seconds for an interval in minutes: at least one minute, never overflowing.
    static std::int64_t segundosDaEspera(std::int64_t minutos);

private:
    void bater(std::stop_token parar);

    const std::shared_ptr<Relogio> relogio_;
    const Passos passos_;
    mutable std::mutex mutex_;
    bool iniciado_ = false;
    std::jthread fio_;
};

}  // namespace zentrivo

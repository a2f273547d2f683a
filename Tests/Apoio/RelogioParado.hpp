#pragma once

#include "Nucleo/Base/Relogio.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <vector>

namespace zentrivo::teste {

// A clock that never moves and whose every wait lasts until it is stopped (at most 20 s, then it
// answers as stopped). Records the waits so a test can tell a thread reached one.
class RelogioParado final : public Relogio {
public:
    explicit RelogioParado(Instante agora = Instante{std::chrono::seconds{1'780'000'000}}) : agora_(agora) {}

    Instante agora() const override { return agora_; }
    RelogioContinuo::time_point continuo() const override { return {}; }
    bool esperar(std::chrono::milliseconds duracao, std::stop_token parar) override;

    // True once `n` waits began, within 20 s.
    bool esperou(std::size_t n);
    std::vector<std::chrono::milliseconds> esperas();

private:
    const Instante agora_;
    std::mutex mutex_;
    std::condition_variable_any mudou_;
    std::vector<std::chrono::milliseconds> esperas_;
};

}  // namespace zentrivo::teste

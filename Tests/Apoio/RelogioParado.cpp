#include "Apoio/RelogioParado.hpp"

namespace zentrivo::teste {

bool RelogioParado::esperar(std::chrono::milliseconds duracao, std::stop_token parar) {
    std::unique_lock trava(mutex_);
    esperas_.push_back(duracao);
    mudou_.notify_all();
    mudou_.wait_for(trava, parar, std::chrono::seconds(20), [] { return false; });
    return false;
}

bool RelogioParado::esperou(std::size_t n) {
    std::unique_lock trava(mutex_);
    return mudou_.wait_for(trava, std::chrono::seconds(20), [&] { return esperas_.size() >= n; });
}

std::vector<std::chrono::milliseconds> RelogioParado::esperas() {
    const std::lock_guard trava(mutex_);
    return esperas_;
}

}  // namespace zentrivo::teste

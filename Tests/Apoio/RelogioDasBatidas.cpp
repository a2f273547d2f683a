#include "Apoio/RelogioDasBatidas.hpp"

namespace zentrivo::teste {

Instante RelogioDasBatidas::agora() const {
    std::lock_guard trava(mutex_);
    return agora_;
}

RelogioContinuo::time_point RelogioDasBatidas::continuo() const {
    std::lock_guard trava(mutex_);
    return continuo_;
}

bool RelogioDasBatidas::esperar(std::chrono::milliseconds duracao, std::stop_token parar) {
    std::unique_lock trava(mutex_);
    if (duracao >= std::chrono::minutes(1)) {
        ++longas_;
        if (!mudou_.wait(trava, parar, [&] { return batidas_ > 0; })) return false;
        --batidas_;
    }
    if (parar.stop_requested()) return false;
    agora_ += duracao;
    continuo_ += duracao;
    return true;
}

int RelogioDasBatidas::longas() const {
    std::lock_guard trava(mutex_);
    return longas_;
}

void RelogioDasBatidas::bater() {
    std::lock_guard trava(mutex_);
    ++batidas_;
    mudou_.notify_all();
}

}  // namespace zentrivo::teste

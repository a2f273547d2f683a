#include "Apoio/RelogioDeTeste.hpp"

#include <utility>

namespace zentrivo::teste {

RelogioDeTeste::RelogioDeTeste(Instante inicio) : agora_(inicio) {}

Instante RelogioDeTeste::agora() const {
    std::lock_guard trava(mutex_);
    return agora_;
}

RelogioContinuo::time_point RelogioDeTeste::continuo() const {
    std::lock_guard trava(mutex_);
    return continuo_;
}

bool RelogioDeTeste::esperar(std::chrono::milliseconds duracao, std::stop_token parar) {
    if (parar.stop_requested()) return false;
    std::function<void(std::chrono::milliseconds)> gancho;
    {
        std::lock_guard trava(mutex_);
        esperas_.push_back(duracao);
        gancho = gancho_;
    }
    if (gancho) gancho(duracao);
    if (parar.stop_requested()) return false;
    if (duracao.count() > 0) avancar(duracao);
    return true;
}

void RelogioDeTeste::avancar(std::chrono::milliseconds quanto) {
    std::lock_guard trava(mutex_);
    agora_ += quanto;
    continuo_ += quanto;
}

void RelogioDeTeste::definir(Instante instante) {
    std::lock_guard trava(mutex_);
    agora_ = instante;
}

void RelogioDeTeste::aoEsperar(std::function<void(std::chrono::milliseconds)> gancho) {
    std::lock_guard trava(mutex_);
    gancho_ = std::move(gancho);
}

std::vector<std::chrono::milliseconds> RelogioDeTeste::esperas() const {
    std::lock_guard trava(mutex_);
    return esperas_;
}

}  // namespace zentrivo::teste

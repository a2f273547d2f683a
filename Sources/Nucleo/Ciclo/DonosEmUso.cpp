#include "Nucleo/Ciclo/DonosEmUso.hpp"

namespace zentrivo {

DonosEmUso::Posse::~Posse() {
    if (registro_) registro_->devolver(dono_);
}

DonosEmUso& DonosEmUso::doProcesso() {
    static DonosEmUso registro;
    return registro;
}

std::optional<DonosEmUso::Posse> DonosEmUso::tomar(const std::string& dono) {
    std::lock_guard trava(mutex_);
    if (!donos_.insert(dono).second) return std::nullopt;
    return Posse(this, dono);
}

bool DonosEmUso::emUso(const std::string& dono) const {
    std::lock_guard trava(mutex_);
    return donos_.contains(dono);
}

void DonosEmUso::devolver(const std::string& dono) noexcept {
    std::lock_guard trava(mutex_);
    donos_.erase(dono);
}

}  // namespace zentrivo

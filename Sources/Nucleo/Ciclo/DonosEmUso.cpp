/*
 * Keeps two sets of names under one mutex, where a successful insert is the claim and the
 * destructor of the returned `Posse` erases the name again.
 */
#include "Nucleo/Ciclo/DonosEmUso.hpp"

namespace zentrivo {

DonosEmUso::Posse::~Posse() {
    // A moved-from `Posse` has a null registry, so only the last holder gives the name back.
    if (registro_) registro_->devolver(*conjunto_, dono_);
}

DonosEmUso& DonosEmUso::doProcesso() {
    static DonosEmUso registro;
    return registro;
}

std::optional<DonosEmUso::Posse> DonosEmUso::tomarEm(std::set<std::string>& conjunto, std::string nome) {
    std::lock_guard trava(mutex_);
    // Test and claim are one step under the lock, so two simultaneous callers cannot both win.
    if (!conjunto.insert(nome).second) return std::nullopt;
    return Posse(this, &conjunto, std::move(nome));
}

std::optional<DonosEmUso::Posse> DonosEmUso::tomar(const std::string& dono) { return tomarEm(donos_, dono); }

std::optional<DonosEmUso::Posse> DonosEmUso::tomarCard(std::string_view maquina, std::string_view chave) {
    return tomarEm(cards_, std::string(maquina) + "/" + std::string(chave));
}

bool DonosEmUso::emUso(const std::string& dono) const {
    std::lock_guard trava(mutex_);
    return donos_.contains(dono);
}

void DonosEmUso::devolver(std::set<std::string>& conjunto, const std::string& nome) noexcept {
    std::lock_guard trava(mutex_);
    conjunto.erase(nome);
}

}  // namespace zentrivo

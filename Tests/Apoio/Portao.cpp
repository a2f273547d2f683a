#include "Apoio/Portao.hpp"

namespace zentrivo::teste {

bool Portao::passar(std::stop_token parar, std::chrono::milliseconds prazo) {
    std::unique_lock trava(mutex_);
    ++chegadas_;
    mudou_.notify_all();
    return mudou_.wait_for(trava, parar, prazo, [&] { return aberto_; });
}

void Portao::abrir() {
    std::lock_guard trava(mutex_);
    aberto_ = true;
    mudou_.notify_all();
}

void Portao::fechar() {
    std::lock_guard trava(mutex_);
    aberto_ = false;
}

bool Portao::chegaram(int n, std::chrono::milliseconds prazo) const {
    std::unique_lock trava(mutex_);
    return mudou_.wait_for(trava, prazo, [&] { return chegadas_ >= n; });
}

int Portao::chegadas() const {
    std::lock_guard trava(mutex_);
    return chegadas_;
}

}  // namespace zentrivo::teste

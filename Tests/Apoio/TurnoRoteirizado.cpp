#include "Apoio/TurnoRoteirizado.hpp"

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

bool Portao::chegaram(int n, std::chrono::milliseconds prazo) const {
    std::unique_lock trava(mutex_);
    return mudou_.wait_for(trava, prazo, [&] { return chegadas_ >= n; });
}

int Portao::chegadas() const {
    std::lock_guard trava(mutex_);
    return chegadas_;
}

void TurnoRoteirizado::roteiro(Ferramenta ferramenta, Papel papel, Roteiro roteiro) {
    std::lock_guard trava(mutex_);
    roteiros_[{ferramenta, papel}] = std::move(roteiro);
}

void TurnoRoteirizado::padrao(Roteiro roteiro) {
    std::lock_guard trava(mutex_);
    padrao_ = std::move(roteiro);
}

std::vector<TurnoRoteirizado::Turno> TurnoRoteirizado::turnos() const {
    std::lock_guard trava(mutex_);
    return turnos_;
}

ResultadoDoAgente TurnoRoteirizado::rodarTurno(Ferramenta ferramenta, Papel papel, const std::string& prompt,
                                               const std::filesystem::path& em, std::optional<std::chrono::nanoseconds>,
                                               std::stop_token parar) const {
    Roteiro roteiro;
    Turno turno{ferramenta, papel, prompt, em};
    {
        std::lock_guard trava(mutex_);
        turnos_.push_back(turno);
        if (auto it = roteiros_.find({ferramenta, papel}); it != roteiros_.end()) {
            roteiro = it->second;
        } else {
            roteiro = padrao_;
        }
    }
    if (!roteiro) return ResultadoDoAgente{};
    return roteiro(turno, std::move(parar));
}

}  // namespace zentrivo::teste

#include "Apoio/TurnoRoteirizado.hpp"

namespace zentrivo::teste {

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

ResultadoDoAgente TurnoRoteirizado::resposta(nlohmann::json dados) {
    return ResultadoDoAgente{.dados = std::move(dados), .consumo = {}};
}

TurnoRoteirizado::Roteiro TurnoRoteirizado::responde(nlohmann::json dados) {
    return [dados = std::move(dados)](const Turno&, std::stop_token) { return resposta(dados); };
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
    if (!roteiro) throw FalhaDoAgente("sem roteiro");
    return roteiro(turno, std::move(parar));
}

}  // namespace zentrivo::teste

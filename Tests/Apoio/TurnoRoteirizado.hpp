#pragma once

#include "Nucleo/Agentes/RegistrosDoAgente.hpp"
#include "Nucleo/Agentes/TurnoDoAgente.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace zentrivo::teste {

// Agents played by a script: one function per (tool, role), else the default one. A script
// may act on the turn's working folder (commit, leave it dirty) before it answers, fails or
// hits the usage limit. A turn with no script at all fails ("sem roteiro"). Records every
// turn. Safe from several threads.
class TurnoRoteirizado final : public TurnoDoAgente {
public:
    struct Turno {
        Ferramenta ferramenta;
        Papel papel;
        std::string prompt;
        std::filesystem::path em;
    };
    using Roteiro = std::function<ResultadoDoAgente(const Turno& turno, std::stop_token parar)>;

    TurnoRoteirizado() = default;
    explicit TurnoRoteirizado(Roteiro padrao) : padrao_(std::move(padrao)) {}

    void roteiro(Ferramenta ferramenta, Papel papel, Roteiro roteiro);
    void padrao(Roteiro roteiro);
    std::vector<Turno> turnos() const;

    // An answer with `dados` and no usage.
    static ResultadoDoAgente resposta(nlohmann::json dados);
    // A script that always answers `dados`.
    static Roteiro responde(nlohmann::json dados);

    ResultadoDoAgente rodarTurno(Ferramenta ferramenta, Papel papel, const std::string& prompt,
                                 const std::filesystem::path& em, std::optional<std::chrono::nanoseconds> tempo,
                                 std::stop_token parar) const override;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<Ferramenta, Papel>, Roteiro> roteiros_;
    Roteiro padrao_;
    mutable std::vector<Turno> turnos_;
};

}  // namespace zentrivo::teste

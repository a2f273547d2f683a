#pragma once

#include "Nucleo/Agentes/TurnoDoAgente.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace zentrivo::teste {

// A gate threads wait at until a test opens it; every wait has a deadline. Counts who arrived,
// so a test can wait (with a deadline) until the work it started got that far.
class Portao {
public:
    // Waits until open, `parar` is requested or `prazo` passed; true when open.
    bool passar(std::stop_token parar = {}, std::chrono::milliseconds prazo = std::chrono::seconds(20));
    void abrir();
    // True once at least `n` threads arrived, within `prazo`.
    bool chegaram(int n, std::chrono::milliseconds prazo = std::chrono::seconds(20)) const;
    int chegadas() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any mudou_;
    bool aberto_ = false;
    int chegadas_ = 0;
};

// An agent runner played by a script: one function per (tool, role), else the default one
// (an empty answer). Records every turn. Safe from several threads.
class TurnoRoteirizado final : public TurnoDoAgente {
public:
    struct Turno {
        Ferramenta ferramenta;
        Papel papel;
        std::string prompt;
        std::filesystem::path em;
    };
    using Roteiro = std::function<ResultadoDoAgente(const Turno& turno, std::stop_token parar)>;

    void roteiro(Ferramenta ferramenta, Papel papel, Roteiro roteiro);
    void padrao(Roteiro roteiro);
    std::vector<Turno> turnos() const;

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

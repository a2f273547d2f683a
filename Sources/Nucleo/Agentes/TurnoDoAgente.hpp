#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "Nucleo/Agentes/RegistrosDoAgente.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/Papel.hpp"

namespace zentrivo {

// "Run one agent turn", as the cycle sees it. Production gives it the real runner
// (Executores); tests give it a scripted stand-in. Implementations may be called from several
// threads at once.
class TurnoDoAgente {
public:
    virtual ~TurnoDoAgente() = default;

    // One turn of `ferramenta` in the role `papel` with `prompt`, in the working folder `em`.
    // Without `tempo`, the role's time limit; a stop of `parar` ends the run at once.
    // Throws FalhaDoAgente (also when stopped) or LimiteAtingido (usage limit reported).
    virtual ResultadoDoAgente rodarTurno(Ferramenta ferramenta, Papel papel, const std::string& prompt,
                                         const std::filesystem::path& em, std::optional<std::chrono::nanoseconds> tempo,
                                         std::stop_token parar) const = 0;
};

}  // namespace zentrivo

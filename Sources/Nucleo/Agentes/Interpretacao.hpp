#pragma once

#include "Nucleo/Agentes/RegistrosDoAgente.hpp"
#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/Papel.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace zentrivo::agentes {

// What the judgement of a run reads from its runner: where the Codex configuration lives, the
// model asked of each tool, and the zone and clock that date a usage limit.
struct ContextoDaInterpretacao {
    std::filesystem::path home;
    std::map<Ferramenta, std::string> modelos;
    Fuso fuso = Fuso::local();
    std::function<Instante()> relogio = instanteAtual;
};

// Judges one finished run of `ferramenta` in role `papel`: the agent's final JSON object and
// the usage, or throws FalhaDoAgente (a sentence naming tool and role, with the usage) or
// LimiteAtingido (the tool reported a usage limit). `limite` is the run's time limit.
ResultadoDoAgente interpretar(Ferramenta ferramenta, Papel papel, const SaidaDoAgente& saida,
                              std::chrono::nanoseconds limite, const ContextoDaInterpretacao& contexto);

}  // namespace zentrivo::agentes

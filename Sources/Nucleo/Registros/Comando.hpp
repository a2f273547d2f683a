#pragma once

#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Nucleo/Registros/SituacaoDaMaquina.hpp"

#include <array>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace zentrivo {

// The actions the Portal may command.
enum class Acao { pausar, retomar, ciclo, verificar, atualizar, agentes, arquitetura };

inline constexpr std::array<Acao, 7> todasAsAcoes{Acao::pausar,    Acao::retomar, Acao::ciclo,      Acao::verificar,
                                                  Acao::atualizar, Acao::agentes, Acao::arquitetura};

std::string_view rawValue(Acao acao);
// Exactly one of the action texts, byte for byte (no case folding, no trimming).
std::optional<Acao> acaoDe(std::string_view texto);

// One accepted command. `agentes` only for Acao::agentes; `motivo` (at most 500 characters) never
// for it.
struct Comando {
    Acao acao = Acao::pausar;
    std::optional<AgentesConfig> agentes;
    std::optional<std::string> motivo;

    bool operator==(const Comando&) const = default;
};

// Whatever executes the Portal's commands (the machine, the cycle).
class Comandada {
public:
    virtual ~Comandada() = default;
    // The current status; never fails.
    virtual SituacaoDaMaquina situacao() = 0;
    // Runs the command and gives the text the answer carries as "saida"; throws Erro with a ready
    // Portuguese sentence, which the answer carries as "erro". `parar` asks it to give up.
    virtual std::string executar(const Comando& comando, std::stop_token parar) = 0;
};

}  // namespace zentrivo

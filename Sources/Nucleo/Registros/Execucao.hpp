#pragma once

#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Registros/AgenteEmExecucao.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrivo {

// One finished agent run as the history's table of runs holds it.
struct Execucao {
    std::string id{};  // lower-case UUID text
    std::string maquina{};
    std::optional<std::string> chave{};
    std::string etapa{};       // Papel stage label
    std::string papel{};       // Papel raw value
    std::string agente{};      // Papel agent label
    std::string ferramenta{};  // the tool's display name, not its raw value
    std::optional<std::string> modelo{};
    Instante inicio{};
    Instante termino{};
    double segundos = 0;  // tenths, never negative
    std::optional<double> custoUSD{};
    std::int64_t tokensEntrada = 0;
    std::int64_t tokensSaida = 0;
    std::optional<std::int64_t> tokensCacheLeitura{};
    std::optional<std::int64_t> tokensCacheEscrita{};
    std::int64_t turnos = 0;
    std::string situacao = "concluida";  // or "falhou", "limite": anything else counts as a failure
    std::optional<std::string> resultado{};
    std::optional<std::string> detalhe{};
    std::optional<std::string> versao{};
    std::string origem = "zentrivo";
    std::optional<std::string> projeto{};
    std::optional<std::string> portal{};

    // The record of a run in progress that ended at `termino`; every field not taken from the
    // arguments keeps its default. segundos = max(0, termino - inicio) in tenths, halves away
    // from zero.
    static Execucao de(const AgenteEmExecucao& de, std::string maquina, Instante termino, std::optional<double> custoUSD);

    bool operator==(const Execucao&) const = default;
};

}  // namespace zentrivo

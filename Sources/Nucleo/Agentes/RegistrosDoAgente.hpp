#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Nucleo/Base/Erro.hpp"

namespace zentrivo {

// Raw outcome of one child run. `codigo` is absent when the runner killed the child at its
// time limit; otherwise the exit code, or the signal number when a signal ended it.
struct SaidaDoAgente {
    std::optional<std::int32_t> codigo;
    std::string saida;
    std::string erro;

    bool operator==(const SaidaDoAgente&) const = default;
};

// Usage of one agent run, only as the tool reports it.
struct Consumo {
    std::optional<double> custoUSD;
    std::int64_t turnos = 0;
    std::optional<std::string> modelo;
    std::int64_t tokensEntrada = 0;
    std::int64_t tokensSaida = 0;
    std::optional<std::int64_t> tokensCacheLeitura;
    std::optional<std::int64_t> tokensCacheEscrita;
    std::optional<std::string> parada;
    std::optional<std::string> sessao;

    bool operator==(const Consumo&) const = default;
};

// Successful run: the agent's final JSON object and its usage.
struct ResultadoDoAgente {
    nlohmann::json dados = nlohmann::json::object();
    Consumo consumo;
};

// A failed run. Its text form is the sentence alone, without the usage.
class FalhaDoAgente : public Erro {
public:
    explicit FalhaDoAgente(std::string frase, Consumo gasto = {}) : Erro(std::move(frase)), consumo(std::move(gasto)) {}

    Consumo consumo;
};

}  // namespace zentrivo

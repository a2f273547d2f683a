#include "Nucleo/Ciclo/Vaga.hpp"

#include <array>

namespace zentrivo {

namespace {

constexpr std::array ordemDasVagas{Ferramenta::grok, Ferramenta::claude, Ferramenta::codex};

}  // namespace

std::string Vaga::nome() const { return std::string(rawValue(ferramenta)) + "-" + std::to_string(indice); }

std::vector<Vaga> Vaga::configuradas(const AgentesConfig& agentes) {
    std::vector<Vaga> vagas;
    const AgentesConfig limitado = agentes.limitado();
    for (Ferramenta ferramenta : ordemDasVagas) {
        for (std::int64_t i = 1; i <= limitado[ferramenta]; ++i) vagas.push_back({.ferramenta = ferramenta, .indice = i});
    }
    return vagas;
}

}  // namespace zentrivo

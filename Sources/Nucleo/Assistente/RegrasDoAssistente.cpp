/*
 * Decides where each tool stands, how many agents count, what still blocks the end of the setup
 * and which address to clone from. Counts pass through valor, which reads a tool that isn't
 * liberated as 0, so total and paraGravar agree. bloqueios builds on pendencias and total. The
 * functions keep no state, and the lists follow ordem.
 */
#include "Nucleo/Assistente/RegrasDoAssistente.hpp"

#include "Nucleo/Plataforma/Rede.hpp"

namespace zentrivo::RegrasDoAssistente {

static_assert(raizHttps.size() == 22 && prefixoSSH.size() == 18);

SituacaoDaFerramenta situacao(bool liberada, const std::optional<FerramentaLocal>& local) {
    if (!liberada) return SituacaoDaFerramenta::naoLiberada;
    if (!local || !local->instalada) return SituacaoDaFerramenta::naoInstalada;
    // An absent login compares unequal to true, so a tool that was never tested falls through to
    // semLogin just like a failed check.
    if (local->login == true) return SituacaoDaFerramenta::pronta;
    return SituacaoDaFerramenta::semLogin;
}

std::int64_t valor(const AgentesConfig& config, Ferramenta ferramenta, const Liberadas& liberadas) {
    return liberadas.contains(ferramenta) ? config[ferramenta] : 0;
}

std::int64_t total(const AgentesConfig& config, const Liberadas& liberadas) {
    std::int64_t soma = 0;
    for (auto f : ordem) soma += valor(config, f, liberadas);
    return soma;
}

AgentesConfig paraGravar(const AgentesConfig& config, const Liberadas& liberadas) {
    AgentesConfig gravar;
    // Writes the zeros too, so no tool in ordem keeps whatever count a new AgentesConfig starts
    // with.
    for (auto f : ordem) gravar[f] = valor(config, f, liberadas);
    return gravar;
}

std::vector<Pendencia> pendencias(const AgentesConfig& config, const Liberadas& liberadas, const Situacoes& situacoes) {
    std::vector<Pendencia> lista;
    for (auto f : ordem) {
        if (!liberadas.contains(f) || config[f] < 1) continue;
        const auto achada = situacoes.find(f);
        const auto s = achada == situacoes.end() ? SituacaoDaFerramenta::naoInstalada : achada->second;
        if (s != SituacaoDaFerramenta::pronta) lista.push_back({.ferramenta = f, .situacao = s, .agentes = config[f]});
    }
    return lista;
}

std::vector<std::string> bloqueios(const AgentesConfig& config, const Liberadas& liberadas, const Situacoes& situacoes,
                                   bool faltaMicrosoft) {
    std::vector<std::string> lista;
    for (const auto& p : pendencias(config, liberadas, situacoes)) {
        lista.push_back(std::string(rawValue(p.ferramenta)) + ": " + std::string(rawValue(p.situacao)));
    }
    if (total(config, liberadas) == 0) lista.emplace_back("nenhum agente");
    if (faltaMicrosoft) lista.emplace_back("microsoft: sem-login");
    return lista;
}

std::string porSSH(std::string_view endereco) {
    if (!endereco.starts_with(raizHttps)) return std::string(endereco);
    return std::string(prefixoSSH) + std::string(endereco.substr(raizHttps.size()));
}

std::string enderecoDeClone(std::string_view endereco, bool comCredencial) {
    if (comCredencial) {
        if (const auto partes = partesDoEndereco(endereco); partes && partes->esquema == "https") {
            const auto& host = partes->host;
            // The strict size test keeps the index below from wrapping. "api.bitbucket.org" has 17
            // characters, so index 17 - 13 - 1 = 3 is the dot and it counts; "xbitbucket.org" has
            // 'x' at index 0 and doesn't.
            const bool sub = host.size() > hostDaNuvem.size() && host.ends_with(hostDaNuvem) &&
                             host[host.size() - hostDaNuvem.size() - 1] == '.';
            if (host == hostDaNuvem || sub) return std::string(endereco);
        }
    }
    return porSSH(endereco);
}

}  // namespace zentrivo::RegrasDoAssistente

#include "Nucleo/Registros/SituacaoDaMaquina.hpp"

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/JsonEstrito.hpp"
#include "Nucleo/Base/Texto.hpp"

namespace zentrivo {

namespace E = Json::Estrito;

ExecucaoAtiva ExecucaoAtiva::criar(std::string_view execucaoId, Ferramenta agente, std::string_view card,
                                   std::string_view papel, Instante inicio) {
    return ExecucaoAtiva{.execucaoId = Texto::primeiros(execucaoId, 200),
                         .agente = agente,
                         .card = Texto::primeiros(card, 80),
                         .papel = Texto::primeiros(papel, 80),
                         .inicio = inicio};
}

SituacaoDaMaquina SituacaoDaMaquina::criar(std::string versao, std::string situacao, std::string projeto,
                                           AgentesConfig agentesConfig, std::vector<ExecucaoAtiva> agentesEmExecucao) {
    if (agentesEmExecucao.size() > maximoDeExecucoes) agentesEmExecucao.resize(maximoDeExecucoes);
    return SituacaoDaMaquina{.versao = std::move(versao),
                             .situacao = std::move(situacao),
                             .projeto = std::move(projeto),
                             .agentesConfig = agentesConfig,
                             .agentesEmExecucao = std::move(agentesEmExecucao)};
}

nlohmann::json paraJson(const ExecucaoAtiva& e) {
    return nlohmann::json{{"execucao_id", e.execucaoId},
                          {"agente", rawValue(e.agente)},
                          {"card", e.card},
                          {"papel", e.papel},
                          {"inicio", Iso8601::textoUtc(e.inicio)}};
}

ExecucaoAtiva execucaoAtivaDeJson(const nlohmann::json& json) {
    constexpr std::string_view r = "agente em execução";
    E::exigirObjeto(json, r);
    // Any ISO 8601 form other machines write (a fraction of a second included).
    const auto inicio = Iso8601::ler(E::texto(json, r, "inicio"));
    if (!inicio) E::falhar(r, "inicio");
    return ExecucaoAtiva{.execucaoId = E::texto(json, r, "execucao_id"),
                         .agente = ferramentaDeJson(E::exigido(json, r, "agente")),
                         .card = E::texto(json, r, "card"),
                         .papel = E::texto(json, r, "papel"),
                         .inicio = *inicio};
}

nlohmann::json paraJson(const SituacaoDaMaquina& s) {
    auto execucoes = nlohmann::json::array();
    for (const auto& e : s.agentesEmExecucao) execucoes.push_back(paraJson(e));
    return nlohmann::json{{"versao", s.versao},
                          {"situacao", s.situacao},
                          {"projeto", s.projeto},
                          {"agentes_config", paraJson(s.agentesConfig)},
                          {"agentes_em_execucao", std::move(execucoes)}};
}

SituacaoDaMaquina situacaoDaMaquinaDeJson(const nlohmann::json& json) {
    constexpr std::string_view r = "situação da máquina";
    E::exigirObjeto(json, r);
    const auto& lista = E::exigido(json, r, "agentes_em_execucao");
    if (!lista.is_array()) E::falhar(r, "agentes_em_execucao");
    std::vector<ExecucaoAtiva> execucoes;
    for (const auto& e : lista) execucoes.push_back(execucaoAtivaDeJson(e));
    return SituacaoDaMaquina{.versao = E::texto(json, r, "versao"),
                             .situacao = E::texto(json, r, "situacao"),
                             .projeto = E::texto(json, r, "projeto"),
                             .agentesConfig = agentesConfigDeJson(E::exigido(json, r, "agentes_config")),
                             .agentesEmExecucao = std::move(execucoes)};
}

std::string doContrato(const SituacaoDaMaquina& situacao) {
    return Json::escrever(paraJson(situacao), Json::Barras::simples);
}

}  // namespace zentrivo

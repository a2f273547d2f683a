#include "Nucleo/Registros/SituacaoDaMaquina.hpp"

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"

namespace zentrivo {

namespace {

std::string textoExigido(const nlohmann::json& json, std::string_view chave) {
    auto t = Json::texto(json, chave);
    if (!t) throw Json::ErroDeJson("falta o texto \"" + std::string(chave) + "\"");
    return *t;
}

const nlohmann::json& campoExigido(const nlohmann::json& json, std::string_view chave) {
    const auto* v = Json::campo(json, chave);
    if (!v) throw Json::ErroDeJson("falta \"" + std::string(chave) + "\"");
    return *v;
}

}  // namespace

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
    const auto inicio = Iso8601::ler(textoExigido(json, "inicio"));
    if (!inicio) throw Json::ErroDeJson("\"inicio\" não é uma data");
    return ExecucaoAtiva{.execucaoId = textoExigido(json, "execucao_id"),
                         .agente = ferramentaDeJson(campoExigido(json, "agente")),
                         .card = textoExigido(json, "card"),
                         .papel = textoExigido(json, "papel"),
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
    const auto* lista = Json::lista(json, "agentes_em_execucao");
    if (!lista) throw Json::ErroDeJson("falta a lista \"agentes_em_execucao\"");
    std::vector<ExecucaoAtiva> execucoes;
    for (const auto& e : *lista) execucoes.push_back(execucaoAtivaDeJson(e));
    return SituacaoDaMaquina{.versao = textoExigido(json, "versao"),
                             .situacao = textoExigido(json, "situacao"),
                             .projeto = textoExigido(json, "projeto"),
                             .agentesConfig = agentesConfigDeJson(campoExigido(json, "agentes_config")),
                             .agentesEmExecucao = std::move(execucoes)};
}

std::string doContrato(const SituacaoDaMaquina& situacao) {
    return Json::escrever(paraJson(situacao), Json::Barras::simples);
}

}  // namespace zentrivo

#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Jira/ErroDoJira.hpp"

namespace zentrivo {

std::string AgenteDoCiclo::comDica(const std::exception& erro) {
    if (const auto* jira = dynamic_cast<const ErroDoJira*>(&erro); jira && (jira->codigo == 401 || jira->codigo == 403)) {
        return jira->description() + " Confira se o token do Jira tem o escopo write:jira-work.";
    }
    return erro.what();
}

std::optional<nlohmann::json> AgenteDoCiclo::objeto(std::string_view texto) {
    auto valor = Json::ler(texto);
    if (!valor || !valor->is_object()) return std::nullopt;
    return valor;
}

std::optional<std::string> AgenteDoCiclo::texto(const nlohmann::json& objeto) {
    if (!objeto.is_object()) return std::nullopt;
    return Json::escrever(objeto, Json::Barras::escapadas);
}

}  // namespace zentrivo

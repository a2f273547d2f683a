/*
 * Builds the rules from the project configuration, falling back instead of reporting errors: an
 * absent or unusable optional setting leaves a default or an empty value, and only a missing queue
 * status yields no rules at all.
 */
#include "Nucleo/Ciclo/RegrasDoCiclo.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"

namespace zentrivo {

namespace {

// A list of texts, or nothing when the value is absent, not a list, or holds anything else.
std::vector<std::string> textos(const nlohmann::json& objeto, std::string_view chave) {
    std::vector<std::string> r;
    const auto* lista = Json::lista(objeto, chave);
    if (!lista) return r;
    for (const auto& item : *lista) {
        const auto texto = Json::texto(item);
        // One bad item discards the whole list: a text followed by an object gives an empty list,
        // not a list of one.
        if (!texto) return {};
        r.push_back(*texto);
    }
    return r;
}

}  // namespace

std::optional<RegrasDoCiclo> RegrasDoCiclo::de(std::string maquina, std::string instancia, const nlohmann::json& jira,
                                               const nlohmann::json& parametros) {
    RegrasDoCiclo regras;
    for (std::string_view etapa : etapas) {
        const auto nome = Json::texto(jira, "status_" + std::string(etapa));
        // A stage without a name stays out of the map, so a lookup finds it missing instead of
        // finding an empty status.
        if (nome && !nome->empty()) regras.status.emplace(etapa, *nome);
    }
    if (!regras.status.contains("fila")) return std::nullopt;
    regras.maquina = std::move(maquina);
    regras.instancia = std::move(instancia);
    regras.site = Json::texto(jira, "site").value_or("");
    regras.tiposForaDaFila = textos(jira, "tipos_fora_da_fila");
    regras.areasComDono = textos(jira, "areas_com_dono");
    if (auto ux = Json::texto(jira, "etiqueta_ux"); ux && !ux->empty()) regras.etiquetaUX = std::move(*ux);
    const auto revisoes = Texto::inteiroComSinal(
        Json::comoTexto(Json::campo(parametros, "ciclomaxrevisoes"), Json::Barras::escapadas, Json::Bordas::intactas));
    // "5" gives 5; "0", "-2" or an unreadable value keeps the default of 3.
    if (revisoes && *revisoes >= 1) regras.maxRevisoes = *revisoes;
    return regras;
}

}  // namespace zentrivo

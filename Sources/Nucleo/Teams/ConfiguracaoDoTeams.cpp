#include "Nucleo/Teams/ConfiguracaoDoTeams.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"

namespace zentrivo {

namespace {

// Every element of the list under `chave` must be an object; otherwise the list counts as empty.
std::vector<ConfiguracaoDoTeams::Pessoa> pessoas(const nlohmann::json& projecao, std::string_view chave) {
    std::vector<ConfiguracaoDoTeams::Pessoa> saida;
    const auto* lista = Json::lista(projecao, chave);
    if (!lista) return saida;
    for (const auto& item : *lista) {
        if (!item.is_object()) return {};
    }
    saida.reserve(lista->size());
    for (const auto& item : *lista) saida.emplace_back(Json::texto(item, "email"), Json::texto(item, "id"));
    return saida;
}

// "canais": an object whose every value is an object, else no chats at all.
std::map<std::string, ConfiguracaoDoTeams::Chat> chatsDosCanais(const nlohmann::json& teams) {
    std::map<std::string, ConfiguracaoDoTeams::Chat> saida;
    const auto* canais = Json::objeto(teams, "canais");
    if (!canais) return saida;
    for (const auto& [canal, valor] : canais->items()) {
        if (!valor.is_object()) return {};
        saida[canal] = {.nome = Json::texto(valor, "nome"), .id = Json::texto(valor, "id")};
    }
    return saida;
}

}  // namespace

ConfiguracaoDoTeams::Pessoa::Pessoa(std::optional<std::string> email, std::optional<std::string> id)
    : email_(email ? std::optional<std::string>(Texto::minusculas(*email)) : std::nullopt), id_(std::move(id)) {}

std::optional<ConfiguracaoDoTeams> ConfiguracaoDoTeams::daProjecao(const nlohmann::json& projecao, std::string maquina,
                                                                   std::string clientId) {
    static const nlohmann::json vazio = nlohmann::json::object();
    const auto* achado = Json::objeto(projecao, "teams");
    const auto& teams = achado ? *achado : vazio;
    if (Json::booleano(teams, "ativo") != true) return std::nullopt;
    auto tenant = Json::texto(teams, "tenant_id");
    if (!tenant || tenant->empty()) return std::nullopt;

    ConfiguracaoDoTeams c;
    c.tenantId = std::move(*tenant);
    c.clientId = std::move(clientId);
    c.maquina = std::move(maquina);
    c.chats = chatsDosCanais(teams);
    if (const auto* jira = Json::objeto(projecao, "jira")) c.projeto = Json::texto(*jira, "projeto").value_or("");
    c.aprovadores = pessoas(projecao, "aprovadores");
    c.validadores = pessoas(projecao, "validadores");
    return c;
}

}  // namespace zentrivo

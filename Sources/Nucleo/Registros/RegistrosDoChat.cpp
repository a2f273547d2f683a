#include "Nucleo/Registros/RegistrosDoChat.hpp"

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/JsonEstrito.hpp"

#include <optional>
#include <string_view>

namespace zentrivo {

namespace {

namespace E = Json::Estrito;

void seHouver(nlohmann::json& json, const char* chave, const std::optional<std::string>& valor) {
    if (valor) json[chave] = *valor;
}

}  // namespace

nlohmann::json paraJson(const MensagemDoChat& m) {
    nlohmann::json json = nlohmann::json::object();
    seHouver(json, "id", m.id);
    json["em"] = Iso8601::textoUtc(m.em);
    seHouver(json, "nome", m.nome);
    seHouver(json, "email", m.email);
    json["texto"] = m.texto;
    seHouver(json, "chave", m.chave);
    seHouver(json, "decisao", m.decisao);
    json["aprovador"] = m.aprovador;
    json["validador"] = m.validador;
    return json;
}

nlohmann::json paraJson(const RespostaDaPausa& r) {
    return nlohmann::json{{"mensagem", paraJson(r.mensagem)}, {"situacao", r.situacao}, {"tentativas", r.tentativas}};
}

nlohmann::json paraJson(const LeituraDoChat& l) {
    nlohmann::json tentativas = nlohmann::json::object();
    for (const auto& [id, n] : l.tentativas) tentativas[id] = n;
    return nlohmann::json{{"desde", Iso8601::textoUtc(l.desde)}, {"ids", l.ids}, {"tentativas", tentativas}};
}

nlohmann::json paraJson(const JanelaDePausa& j) {
    return nlohmann::json{{"de", Iso8601::textoUtc(j.de)}, {"ate", Iso8601::textoUtc(j.ate)}};
}

MensagemDoChat mensagemDoChatDeJson(const nlohmann::json& json) {
    constexpr std::string_view r = "mensagem do chat";
    E::exigirObjeto(json, r);
    return MensagemDoChat{
        .id = E::textoOpcional(json, r, "id"),
        .em = E::data(json, r, "em"),
        .nome = E::textoOpcional(json, r, "nome"),
        .email = E::textoOpcional(json, r, "email"),
        .texto = E::texto(json, r, "texto"),
        .chave = E::textoOpcional(json, r, "chave"),
        .decisao = E::textoOpcional(json, r, "decisao"),
        .aprovador = E::booleano(json, r, "aprovador"),
        .validador = E::booleano(json, r, "validador"),
    };
}

RespostaDaPausa respostaDaPausaDeJson(const nlohmann::json& json) {
    constexpr std::string_view r = "resposta da pausa";
    E::exigirObjeto(json, r);
    return RespostaDaPausa{
        .mensagem = mensagemDoChatDeJson(E::exigido(json, r, "mensagem")),
        .situacao = E::texto(json, r, "situacao"),
        .tentativas = E::inteiro(json, r, "tentativas"),
    };
}

LeituraDoChat leituraDoChatDeJson(const nlohmann::json& json) {
    constexpr std::string_view r = "leitura do chat";
    E::exigirObjeto(json, r);
    LeituraDoChat leitura{.desde = E::data(json, r, "desde")};
    const auto& ids = E::exigido(json, r, "ids");
    if (!ids.is_array()) E::falhar(r, "ids");
    for (const auto& id : ids) {
        if (!id.is_string()) E::falhar(r, "ids");
        leitura.ids.push_back(id.get<std::string>());
    }
    const auto& tentativas = E::exigido(json, r, "tentativas");
    if (!tentativas.is_object()) E::falhar(r, "tentativas");
    for (const auto& [id, n] : tentativas.items()) {
        leitura.tentativas[id] = E::comoInteiro(n, r, "tentativas");
    }
    return leitura;
}

JanelaDePausa janelaDePausaDeJson(const nlohmann::json& json) {
    constexpr std::string_view r = "janela de pausa";
    E::exigirObjeto(json, r);
    return JanelaDePausa{.de = E::data(json, r, "de"), .ate = E::data(json, r, "ate")};
}

}  // namespace zentrivo

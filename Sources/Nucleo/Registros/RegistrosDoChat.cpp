#include "Nucleo/Registros/RegistrosDoChat.hpp"

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"

#include <optional>
#include <string_view>

namespace zentrivo {

namespace {

[[noreturn]] void falhar(std::string_view registro, std::string_view chave) {
    throw Json::ErroDeJson(std::string(registro) + " com \"" + std::string(chave) + "\" ausente ou inválido");
}

const nlohmann::json& exigido(const nlohmann::json& json, std::string_view registro, std::string_view chave) {
    const auto* valor = Json::campo(json, chave);
    if (!valor || valor->is_null()) falhar(registro, chave);
    return *valor;
}

std::string textoExigido(const nlohmann::json& json, std::string_view registro, std::string_view chave) {
    const auto& valor = exigido(json, registro, chave);
    if (!valor.is_string()) falhar(registro, chave);
    return valor.get<std::string>();
}

// Missing or null is absent; any other kind than a text is an error, not an absence.
std::optional<std::string> textoOpcional(const nlohmann::json& json, std::string_view registro, std::string_view chave) {
    const auto* valor = Json::campo(json, chave);
    if (!valor || valor->is_null()) return std::nullopt;
    if (!valor->is_string()) falhar(registro, chave);
    return valor->get<std::string>();
}

std::int64_t inteiroExigido(const nlohmann::json& json, std::string_view registro, std::string_view chave) {
    const auto n = Json::inteiro(exigido(json, registro, chave));
    if (!n) falhar(registro, chave);
    return *n;
}

bool booleanoExigido(const nlohmann::json& json, std::string_view registro, std::string_view chave) {
    const auto b = Json::booleano(exigido(json, registro, chave));
    if (!b) falhar(registro, chave);
    return *b;
}

// The stored form is whole seconds; a text with a fraction is another form and is refused.
Instante dataExigida(const nlohmann::json& json, std::string_view registro, std::string_view chave) {
    const auto texto = textoExigido(json, registro, chave);
    const auto instante = texto.find('.') == std::string::npos ? Iso8601::ler(texto) : std::nullopt;
    if (!instante) falhar(registro, chave);
    return *instante;
}

void seHouver(nlohmann::json& json, const char* chave, const std::optional<std::string>& valor) {
    if (valor) json[chave] = *valor;
}

void exigirObjeto(const nlohmann::json& json, std::string_view registro) {
    if (!json.is_object()) throw Json::ErroDeJson(std::string(registro) + " não é um objeto");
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
    exigirObjeto(json, r);
    return MensagemDoChat{
        .id = textoOpcional(json, r, "id"),
        .em = dataExigida(json, r, "em"),
        .nome = textoOpcional(json, r, "nome"),
        .email = textoOpcional(json, r, "email"),
        .texto = textoExigido(json, r, "texto"),
        .chave = textoOpcional(json, r, "chave"),
        .decisao = textoOpcional(json, r, "decisao"),
        .aprovador = booleanoExigido(json, r, "aprovador"),
        .validador = booleanoExigido(json, r, "validador"),
    };
}

RespostaDaPausa respostaDaPausaDeJson(const nlohmann::json& json) {
    constexpr std::string_view r = "resposta da pausa";
    exigirObjeto(json, r);
    return RespostaDaPausa{
        .mensagem = mensagemDoChatDeJson(exigido(json, r, "mensagem")),
        .situacao = textoExigido(json, r, "situacao"),
        .tentativas = inteiroExigido(json, r, "tentativas"),
    };
}

LeituraDoChat leituraDoChatDeJson(const nlohmann::json& json) {
    constexpr std::string_view r = "leitura do chat";
    exigirObjeto(json, r);
    LeituraDoChat leitura{.desde = dataExigida(json, r, "desde")};
    const auto& ids = exigido(json, r, "ids");
    if (!ids.is_array()) falhar(r, "ids");
    for (const auto& id : ids) {
        if (!id.is_string()) falhar(r, "ids");
        leitura.ids.push_back(id.get<std::string>());
    }
    const auto& tentativas = exigido(json, r, "tentativas");
    if (!tentativas.is_object()) falhar(r, "tentativas");
    for (const auto& [id, n] : tentativas.items()) {
        const auto valor = Json::inteiro(n);
        if (!valor) falhar(r, "tentativas");
        leitura.tentativas[id] = *valor;
    }
    return leitura;
}

JanelaDePausa janelaDePausaDeJson(const nlohmann::json& json) {
    constexpr std::string_view r = "janela de pausa";
    exigirObjeto(json, r);
    return JanelaDePausa{.de = dataExigida(json, r, "de"), .ate = dataExigida(json, r, "ate")};
}

}  // namespace zentrivo

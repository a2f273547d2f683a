#include "Nucleo/Base/JsonEstrito.hpp"

#include "Nucleo/Base/Iso8601.hpp"

#include <nlohmann/json.hpp>

namespace zentrivo::Json::Estrito {

void falhar(std::string_view registro, std::string_view chave) {
    throw ErroDeJson(std::string(registro) + " com \"" + std::string(chave) + "\" ausente ou inválido");
}

void exigirObjeto(const nlohmann::json& json, std::string_view registro) {
    if (!json.is_object()) throw ErroDeJson(std::string(registro) + " não é um objeto");
}

const nlohmann::json& exigido(const nlohmann::json& json, std::string_view registro, std::string_view chave) {
    const auto* valor = opcional(json, registro, chave);
    if (!valor) falhar(registro, chave);
    return *valor;
}

const nlohmann::json* opcional(const nlohmann::json& json, std::string_view, std::string_view chave) {
    const auto* valor = campo(json, chave);
    return valor && !valor->is_null() ? valor : nullptr;
}

std::string texto(const nlohmann::json& json, std::string_view registro, std::string_view chave) {
    const auto& valor = exigido(json, registro, chave);
    if (!valor.is_string()) falhar(registro, chave);
    return valor.get<std::string>();
}

std::optional<std::string> textoOpcional(const nlohmann::json& json, std::string_view registro, std::string_view chave) {
    const auto* valor = opcional(json, registro, chave);
    if (!valor) return std::nullopt;
    if (!valor->is_string()) falhar(registro, chave);
    return valor->get<std::string>();
}

std::int64_t inteiro(const nlohmann::json& json, std::string_view registro, std::string_view chave) {
    return comoInteiro(exigido(json, registro, chave), registro, chave);
}

bool booleano(const nlohmann::json& json, std::string_view registro, std::string_view chave) {
    const auto b = Json::booleano(exigido(json, registro, chave));
    if (!b) falhar(registro, chave);
    return *b;
}

Instante data(const nlohmann::json& json, std::string_view registro, std::string_view chave) {
    return comoData(exigido(json, registro, chave), registro, chave);
}

std::int64_t comoInteiro(const nlohmann::json& valor, std::string_view registro, std::string_view chave) {
    const auto n = Json::inteiro(valor);
    if (!n) falhar(registro, chave);
    return *n;
}

Instante comoData(const nlohmann::json& valor, std::string_view registro, std::string_view chave) {
    if (!valor.is_string()) falhar(registro, chave);
    const auto& texto = valor.get_ref<const std::string&>();
    const auto instante = texto.find('.') == std::string::npos ? Iso8601::ler(texto) : std::nullopt;
    if (!instante) falhar(registro, chave);
    return *instante;
}

}  // namespace zentrivo::Json::Estrito

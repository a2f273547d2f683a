#pragma once

#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Base/Json.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Strict readers for the records the application stores itself (state files, their nested
// records): unlike the loose readers, a value of the wrong kind is an error. Each throws
// Json::ErroDeJson naming the record and the key. A missing or null optional key is absent.
namespace zentrivo::Json::Estrito {

[[noreturn]] void falhar(std::string_view registro, std::string_view chave);

// Throws unless `json` is an object.
void exigirObjeto(const nlohmann::json& json, std::string_view registro);

// The value under `chave`; missing or null throws.
const nlohmann::json& exigido(const nlohmann::json& json, std::string_view registro, std::string_view chave);
// The value under `chave`, nullptr when missing or null.
const nlohmann::json* opcional(const nlohmann::json& json, std::string_view registro, std::string_view chave);

// The value under `chave` as the kind asked for.
std::string texto(const nlohmann::json& json, std::string_view registro, std::string_view chave);
std::optional<std::string> textoOpcional(const nlohmann::json& json, std::string_view registro, std::string_view chave);
// A whole number (5.0 counts; 5.5, texts and booleans do not).
std::int64_t inteiro(const nlohmann::json& json, std::string_view registro, std::string_view chave);
bool booleano(const nlohmann::json& json, std::string_view registro, std::string_view chave);
// A date in the stored form: whole seconds with a zone ("2025-03-14T12:26:53Z"); a fraction
// of a second is another form and is refused.
Instante data(const nlohmann::json& json, std::string_view registro, std::string_view chave);

// The same rules for a value itself (a member of a map or a list); `chave` only names it.
std::int64_t comoInteiro(const nlohmann::json& valor, std::string_view registro, std::string_view chave);
Instante comoData(const nlohmann::json& valor, std::string_view registro, std::string_view chave);

}  // namespace zentrivo::Json::Estrito

#pragma once

#include "Nucleo/Base/ErroDeJson.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Loose JSON: values from tools and services are read only through these helpers, where a value
// of the wrong kind counts as missing, never as an error (never operator[] to read: it inserts
// or throws). Output goes through the one writer, `escrever`.
namespace zentrivo::Json {

// --- Loose readers. Each has a form for a value and one for a key of an object; the keyed form
// gives nothing when `objeto` is not an object or lacks the key. ---

// The value under `chave`, of any kind (null included); nullptr when absent or not an object.
const nlohmann::json* campo(const nlohmann::json& objeto, std::string_view chave);

// A JSON string.
std::optional<std::string> texto(const nlohmann::json& valor);
std::optional<std::string> texto(const nlohmann::json& objeto, std::string_view chave);

// Three integer readers, for three kinds of source:
// - exact: a JSON number with an integral value that fits in 64 bits (5 and 5.0 count; 5.5,
//   booleans and texts do not);
std::optional<std::int64_t> inteiro(const nlohmann::json& valor);
std::optional<std::int64_t> inteiro(const nlohmann::json& objeto, std::string_view chave);
// - saturating, for counts that must never fail a reading: any JSON number's whole part (toward
//   zero), stopped at the 64-bit ends; 0 when absent, not a number or NaN;
std::int64_t inteiroSaturado(const nlohmann::json* valor) noexcept;
// - number or digit string, for services that send either: a JSON number's whole part (toward
//   zero) when it fits in 64 bits, or a text of decimal digits with an optional sign that fits;
//   nothing otherwise.
std::optional<std::int64_t> inteiroOuDigitos(const nlohmann::json* valor);

// Any JSON number as a double (booleans and texts do not count).
std::optional<double> numero(const nlohmann::json& valor);
std::optional<double> numero(const nlohmann::json& objeto, std::string_view chave);

// A JSON true or false (0 and 1 do not count).
std::optional<bool> booleano(const nlohmann::json& valor);
std::optional<bool> booleano(const nlohmann::json& objeto, std::string_view chave);

// The object under `chave`; nullptr when absent or of another kind.
const nlohmann::json* objeto(const nlohmann::json& objeto, std::string_view chave);

// The array under `chave`; nullptr when absent or of another kind.
const nlohmann::json* lista(const nlohmann::json& objeto, std::string_view chave);

enum class Barras {
    escapadas,  // "/" written "\/" (the platform default)
    simples,    // "/" written as is ("unescaped slashes")
};

enum class Bordas {
    aparadas,  // white space and line breaks trimmed at both ends
    intactas,
};

// Any loose value as text: a JSON text as itself, any other value as its compact JSON (5, 2.5,
// true, [1,"a"]) written with `barras`; the empty text when absent (nullptr). Never fails.
std::string comoTexto(const nlohmann::json* valor, Barras barras = Barras::simples,
                      Bordas bordas = Bordas::aparadas) noexcept;

// --- Parsing. Duplicate keys: the last wins. Invalid UTF-8 inside strings is a parse failure
// (repair outside bytes first where the caller must not lose them). ---

// Any JSON document (a top-level scalar too); nothing when it does not parse. Never throws.
std::optional<nlohmann::json> ler(std::string_view texto);

// Whether `ler` would read the text, found without building the document: many times cheaper
// than a failing `ler` on a long text.
bool valido(std::string_view texto);

// An object or an array at the top; throws ErroDeJson for text that does not parse and for a
// top-level scalar.
nlohmann::json lerEstrito(std::string_view texto);

// The object the text holds; the empty object for anything else (scalar, array, bad text).
nlohmann::json objetoOuVazio(std::string_view texto);

// --- The writer ---

// Compact JSON: object keys in byte order; numbers in the shortest form that reads back the same
// (5.0 is written 5, 12.3 stays 12.3); strings with '"', '\' and control characters escaped,
// other characters as UTF-8, invalid UTF-8 replaced by U+FFFD; non-finite numbers left out
// (with their key in an object; a non-finite number alone gives the empty text). Never throws
// for the value's content.
std::string escrever(const nlohmann::json& valor, Barras barras);

// The same over several lines, for files and texts people may read: two spaces per level,
// "key" : value, one member or element per line; empty objects and arrays stay "{}" and "[]".
std::string escreverIndentado(const nlohmann::json& valor, Barras barras);

}  // namespace zentrivo::Json

#pragma once

#include "Nucleo/Base/Json.hpp"

#include <cstddef>
#include <string>
#include <string_view>

// For writers that put out a large document straight from their own records, without a tree:
// the pieces of the one JSON writer, with its exact escaping.
namespace zentrivo::Json {

// One text as a JSON string, escaped exactly as `escrever` writes it (invalid UTF-8 replaced by
// U+FFFD), appended to `saida`.
void escreverTexto(std::string& saida, std::string_view texto, Barras barras);
// The size `escreverTexto` gives the text, without writing it.
std::size_t tamanhoDoTexto(std::string_view texto, Barras barras);

}  // namespace zentrivo::Json

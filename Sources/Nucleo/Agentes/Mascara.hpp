#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Credential-like tokens in raw tool output (bearer tokens, vendor API keys, JSON Web Tokens)
// become "***" before the text is quoted anywhere.
namespace zentrivo::agentes {

// `texto` with every token masked: "Bearer <token>" keeps the word and its white space and
// masks the rest; vendor keys and JWTs are masked whole.
std::string mascarar(std::string_view texto);

// The masked text from byte `inicio` of `texto` on. A token that straddles `inicio` is masked
// whole: the part before the cut is never needed to recognise it.
std::string mascaradoDesde(std::string_view texto, std::size_t inicio);

// The last `n` characters of the masked text: masking happens before the cut, so a token that
// the cut would split never shows in clear.
std::string ultimosMascarados(std::string_view texto, std::size_t n);

}  // namespace zentrivo::agentes

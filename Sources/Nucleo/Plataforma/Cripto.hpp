#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Cryptography over OpenSSL 3. Byte strings are std::string; digests are raw bytes (use `hex`
// for their text). Digests and encodings never fail; `aleatorios` throws Erro if the secure
// random source fails.
namespace zentrivo::Cripto {

// SHA-1 digest (20 bytes).
std::string sha1(std::string_view dados);

// SHA-256 digest (32 bytes).
std::string sha256(std::string_view dados);

// HMAC-SHA256 of `dados` under `chave` (32 bytes).
std::string hmacSha256(std::string_view chave, std::string_view dados);

// `n` bytes from the secure random source (RAND_bytes).
std::string aleatorios(std::size_t n);

// Constant-time comparison: different lengths are unequal at once; otherwise every byte is
// looked at whatever the content. Two empty texts are equal.
bool iguais(std::string_view a, std::string_view b) noexcept;

// Lower-case hexadecimal, two digits per byte.
std::string hex(std::string_view bytes);

// Standard Base64 with "=" padding, no line breaks.
std::string base64(std::string_view bytes);

// Base64url ("-" and "_" for "+" and "/") without "=" characters.
std::string base64url(std::string_view bytes);

// Decodes base64url text: only the alphabet A-Z a-z 0-9 "-" "_", optionally followed by "="
// characters that do not go past the next multiple of 4; nothing for any other text (a length
// of 4k+1, a stray "=", white space, "+" or "/").
std::optional<std::string> deBase64url(std::string_view texto);

}  // namespace zentrivo::Cripto

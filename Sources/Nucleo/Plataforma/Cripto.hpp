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

// SHA-256 over data given piece by piece (a package streamed to disk).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void acrescentar(std::string_view dados);
    // The digest (32 bytes) of everything given; the object is spent afterwards.
    std::string final();

private:
    void* contexto_;  // EVP_MD_CTX
};

// HMAC-SHA256 of `dados` under `chave` (32 bytes).
std::string hmacSha256(std::string_view chave, std::string_view dados);

// Whether `assinatura` (64 bytes) is the Ed25519 signature of exactly `mensagem` under the raw
// public key `chavePublica` (32 bytes). Any other length, or a key OpenSSL refuses, gives false.
bool ed25519Valida(std::string_view chavePublica, std::string_view mensagem, std::string_view assinatura) noexcept;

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

// Decodes standard Base64 ("+" and "/") with its "=" padding (text whose length is a multiple
// of 4); nothing for any other text (white space, the url alphabet, a missing or stray "=").
std::optional<std::string> deBase64(std::string_view texto);

}  // namespace zentrivo::Cripto

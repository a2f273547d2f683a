#include "Nucleo/Plataforma/Cripto.hpp"

#include "Nucleo/Base/Erro.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <climits>

namespace zentrivo::Cripto {

namespace {
const unsigned char* bytesDe(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
}  // namespace

std::string sha1(std::string_view dados) {
    std::string saida(SHA_DIGEST_LENGTH, '\0');
    SHA1(bytesDe(dados), dados.size(), reinterpret_cast<unsigned char*>(saida.data()));
    return saida;
}

std::string sha256(std::string_view dados) {
    std::string saida(SHA256_DIGEST_LENGTH, '\0');
    SHA256(bytesDe(dados), dados.size(), reinterpret_cast<unsigned char*>(saida.data()));
    return saida;
}

Sha256::Sha256() : contexto_(EVP_MD_CTX_new()) {
    if (!contexto_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(contexto_), EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(contexto_));
        throw Erro("o cálculo do SHA-256 falhou");
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(contexto_)); }

void Sha256::acrescentar(std::string_view dados) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(contexto_), dados.data(), dados.size()) != 1)
        throw Erro("o cálculo do SHA-256 falhou");
}

std::string Sha256::final() {
    std::string saida(SHA256_DIGEST_LENGTH, '\0');
    unsigned int tamanho = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(contexto_), reinterpret_cast<unsigned char*>(saida.data()),
                           &tamanho) != 1)
        throw Erro("o cálculo do SHA-256 falhou");
    return saida;
}

bool ed25519Valida(std::string_view chavePublica, std::string_view mensagem, std::string_view assinatura) noexcept {
    if (chavePublica.size() != 32 || assinatura.size() != 64) return false;
    EVP_PKEY* chave = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesDe(chavePublica), 32);
    if (!chave) {
        ERR_clear_error();
        return false;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 is a one-shot scheme: no digest, the whole message at once.
    const bool valida = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, chave) == 1 &&
                        EVP_DigestVerify(ctx, bytesDe(assinatura), assinatura.size(), bytesDe(mensagem),
                                         mensagem.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(chave);
    if (!valida) ERR_clear_error();  // leave no refusal on this thread's queue for other callers
    return valida;
}

std::string hmacSha256(std::string_view chave, std::string_view dados) {
    std::string saida(SHA256_DIGEST_LENGTH, '\0');
    unsigned int tamanho = 0;
    // HMAC with an empty key is valid; OpenSSL wants a non-null pointer for it.
    static const unsigned char vazio = 0;
    const unsigned char* k = chave.empty() ? &vazio : bytesDe(chave);
    if (chave.size() > static_cast<std::size_t>(INT_MAX) ||
        !HMAC(EVP_sha256(), k, static_cast<int>(chave.size()), bytesDe(dados), dados.size(),
              reinterpret_cast<unsigned char*>(saida.data()), &tamanho))
        throw Erro("o cálculo do HMAC falhou");
    return saida;
}

std::string aleatorios(std::size_t n) {
    std::string saida(n, '\0');
    if (n > 0 && (n > static_cast<std::size_t>(INT_MAX) ||
                  RAND_bytes(reinterpret_cast<unsigned char*>(saida.data()), static_cast<int>(n)) != 1))
        throw Erro("o gerador de números aleatórios falhou");
    return saida;
}

bool iguais(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hex(std::string_view bytes) {
    static constexpr char hexa[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        s.push_back(hexa[c >> 4]);
        s.push_back(hexa[c & 0xF]);
    }
    return s;
}

namespace {

std::string codificar(std::string_view bytes, const char* alfabeto, bool preencher) {
    std::string s;
    s.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto b = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
        s.push_back(alfabeto[v >> 18 & 63]);
        s.push_back(alfabeto[v >> 12 & 63]);
        s.push_back(alfabeto[v >> 6 & 63]);
        s.push_back(alfabeto[v & 63]);
    }
    std::size_t resto = bytes.size() - i;
    if (resto > 0) {
        unsigned v = b(i) << 16 | (resto == 2 ? b(i + 1) << 8 : 0u);
        s.push_back(alfabeto[v >> 18 & 63]);
        s.push_back(alfabeto[v >> 12 & 63]);
        if (resto == 2) s.push_back(alfabeto[v >> 6 & 63]);
        if (preencher) s.append(resto == 1 ? "==" : "=");
    }
    return s;
}

constexpr const char* padrao = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char* url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string base64(std::string_view bytes) { return codificar(bytes, padrao, true); }

std::string base64url(std::string_view bytes) { return codificar(bytes, url, false); }

std::optional<std::string> deBase64url(std::string_view texto) {
    // As the key reader does: "=" is appended up to a multiple of 4, then the text must be valid
    // Base64. So trailing "=" may only fill the last group, and a group of one character is invalid.
    std::size_t fim = texto.size();
    while (fim > 0 && texto[fim - 1] == '=') --fim;
    std::string_view corpo = texto.substr(0, fim);
    std::size_t preenchimento = texto.size() - fim;
    if (corpo.size() % 4 == 1 || preenchimento > (4 - corpo.size() % 4) % 4) return std::nullopt;
    auto valor = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    std::string saida;
    saida.reserve(corpo.size() * 3 / 4);
    unsigned acumulado = 0;
    int bits = 0;
    for (char c : corpo) {
        int v = valor(c);
        if (v < 0) return std::nullopt;
        acumulado = (acumulado << 6 | static_cast<unsigned>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            saida.push_back(static_cast<char>(acumulado >> bits & 0xFF));
        }
    }
    return saida;
}

std::optional<std::string> deBase64(std::string_view texto) {
    if (texto.size() % 4 != 0) return std::nullopt;
    std::string comoUrl(texto);
    for (char& c : comoUrl) {
        if (c == '-' || c == '_') return std::nullopt;
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return deBase64url(comoUrl);
}

}  // namespace zentrivo::Cripto

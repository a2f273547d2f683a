// The askpass helper's decision, kept apart from its main() so that it can be exercised directly:
// which answer a git prompt gets. Standard library only, no allocation beyond the fixed work copy.
#pragma once

#include <cstddef>
#include <cstring>

namespace trelvask {

constexpr char kHost[] = "bitbucket.org";
constexpr std::size_t kHostLen = sizeof(kHost) - 1;
constexpr std::size_t kMax = 4096;
constexpr char kEsquema[] = "https://";
constexpr std::size_t kEsquemaLen = sizeof(kEsquema) - 1;

enum class Resposta { recusar, usuario, senha };

inline bool fimDaUrl(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == ' ' || c == '"' || c == '\'';
}

inline bool hostAceito(const char* h, std::size_t n) {
    if (n == kHostLen) return std::memcmp(h, kHost, kHostLen) == 0;
    return n > kHostLen && h[n - kHostLen - 1] == '.' && std::memcmp(h + n - kHostLen, kHost, kHostLen) == 0;
}

// The URL text starts right after "https://" and is `n` bytes long.
inline bool urlAceita(const char* url, std::size_t n) {
    std::size_t autoridade = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (url[i] == '/' || url[i] == '?' || url[i] == '#') {
            autoridade = i;
            break;
        }
    }
    std::size_t inicio = 0;
    for (std::size_t i = 0; i < autoridade; ++i) {
        if (url[i] == '@') inicio = i + 1;
    }
    const char* host = url + inicio;
    std::size_t len = autoridade - inicio;

    std::size_t doisPontos = len;
    for (std::size_t i = 0; i < len; ++i) {
        if (host[i] == ':') doisPontos = i;
    }
    if (doisPontos < len && doisPontos + 1 < len) {
        bool soDigitos = true;
        for (std::size_t i = doisPontos + 1; i < len; ++i) {
            if (host[i] < '0' || host[i] > '9') {
                soDigitos = false;
                break;
            }
        }
        if (soDigitos) len = doisPontos;
    }
    if (len > 0 && host[len - 1] == '.') --len;
    return hostAceito(host, len);
}

// The answer to `prompt` (NUL-terminated; null counts as empty): the user name for a
// user-name prompt, the password for any other, and a refusal when the prompt is empty, too
// long, names no https URL, or names any URL off the cloud host.
inline Resposta decidir(const char* prompt) {
    if (!prompt) return Resposta::recusar;
    const std::size_t n = std::strlen(prompt);
    if (n == 0 || n >= kMax) return Resposta::recusar;

    char copia[kMax];
    for (std::size_t i = 0; i < n; ++i) {
        char c = prompt[i];
        copia[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    copia[n] = '\0';

    const char* cursor = std::strstr(copia, kEsquema);
    if (!cursor) return Resposta::recusar;
    while (cursor) {
        const char* url = cursor + kEsquemaLen;
        std::size_t len = 0;
        while (!fimDaUrl(url[len])) ++len;
        if (!urlAceita(url, len)) return Resposta::recusar;
        cursor = std::strstr(url + len, kEsquema);
    }

    const bool usuario = std::strncmp(copia, "username for ", 13) == 0 || std::strncmp(copia, "username:", 9) == 0;
    return usuario ? Resposta::usuario : Resposta::senha;
}

}  // namespace trelvask

// git askpass helper: answers git's user-name and password prompts for the Bitbucket cloud
// host (and its subdomains) from two environment variables set on that git process only.
// Every refusal or failure is the same: exit status 1, nothing on stdout or stderr.
// Standard library and write(2) only; no allocation beyond the fixed work copy.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kHost[] = "bitbucket.org";
constexpr std::size_t kHostLen = sizeof(kHost) - 1;
constexpr std::size_t kMax = 4096;
constexpr char kEsquema[] = "https://";
constexpr std::size_t kEsquemaLen = sizeof(kEsquema) - 1;

bool fimDaUrl(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == ' ' || c == '"' || c == '\'';
}

bool hostAceito(const char* h, std::size_t n) {
    if (n == kHostLen) return std::memcmp(h, kHost, kHostLen) == 0;
    return n > kHostLen && h[n - kHostLen - 1] == '.' && std::memcmp(h + n - kHostLen, kHost, kHostLen) == 0;
}

// The URL text starts right after "https://" and is `n` bytes long.
bool urlAceita(const char* url, std::size_t n) {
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

bool escreverTudo(const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* prompt = argc > 1 && argv[1] ? argv[1] : "";
    const std::size_t n = std::strlen(prompt);
    if (n == 0 || n >= kMax) return 1;

    char copia[kMax];
    for (std::size_t i = 0; i < n; ++i) {
        char c = prompt[i];
        copia[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    copia[n] = '\0';

    const char* cursor = std::strstr(copia, kEsquema);
    if (!cursor) return 1;
    while (cursor) {
        const char* url = cursor + kEsquemaLen;
        std::size_t len = 0;
        while (!fimDaUrl(url[len])) ++len;
        if (!urlAceita(url, len)) return 1;
        cursor = std::strstr(url + len, kEsquema);
    }

    const bool usuario = std::strncmp(copia, "username for ", 13) == 0 || std::strncmp(copia, "username:", 9) == 0;
    const char* valor = std::getenv(usuario ? "ZTV_BITBUCKET_USUARIO" : "ZTV_BITBUCKET_SENHA");
    if (!valor || !*valor) return 1;

    if (!escreverTudo(valor, std::strlen(valor)) || !escreverTudo("\n", 1)) return 1;
    return 0;
}

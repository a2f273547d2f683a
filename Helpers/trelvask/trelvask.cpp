// git askpass helper: answers git's user-name and password prompts for the Bitbucket cloud
// host (and its subdomains) from two environment variables set on that git process only.
// Every refusal or failure is the same: exit status 1, nothing on stdout or stderr.
// Standard library and write(2) only; no allocation beyond the fixed work copy.

#include "Decisao.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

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
    const trelvask::Resposta r = trelvask::decidir(argc > 1 ? argv[1] : nullptr);
    if (r == trelvask::Resposta::recusar) return 1;

    const char* valor = std::getenv(r == trelvask::Resposta::usuario ? "ZTV_BITBUCKET_USUARIO" : "ZTV_BITBUCKET_SENHA");
    if (!valor || !*valor) return 1;

    if (!escreverTudo(valor, std::strlen(valor)) || !escreverTudo("\n", 1)) return 1;
    return 0;
}

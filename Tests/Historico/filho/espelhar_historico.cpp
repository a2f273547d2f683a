// Mirrors the history database at argv[1] into its outbox in batches of argv[2] rows per table
// (project "P", Portal "X"), one line on stdout after each batch, until nothing is left. The
// crash test kills it with SIGKILL part-way through. Its page cache is tiny, so a batch spills
// uncommitted pages into the write-ahead log as it goes: the test sees that as writes to the
// log file and kills it in the middle of a batch.

#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Historico/Historico.hpp"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    try {
        zentrivo::Historico historico(argv[1]);
        historico.comBanco([](zentrivo::Banco& banco) { banco.executar("PRAGMA cache_size = 8"); });
        const auto limite = std::stoll(argv[2]);
        for (;;) {
            const auto feitos = historico.enfileirarHistorico("P", "m", "X", limite, zentrivo::instanteAtual());
            std::printf("%lld\n", static_cast<long long>(feitos));
            std::fflush(stdout);
            if (feitos == 0) return 0;
        }
    } catch (const std::exception& erro) {
        std::fprintf(stderr, "%s\n", erro.what());
        return 1;
    }
}

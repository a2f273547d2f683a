// The lab program starts its fakes, says where they are, and ends cleanly on SIGTERM.
#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Plataforma/RedeCurl.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

// Runs the lab program as a child process and checks it from outside, through its standard output,
// the files it writes and one HTTPS request. The constructor spawns the child with a pipe as its
// output, and lerAte gathers what arrives into texto, which the test searches and prints on
// failure. The test waits for "pronto" before it opens the files, since the program prints that
// only after writing them. terminar then stops the child and collects its last output; the
// destructor kills a child not yet reaped.
extern char** environ;

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

// The lab program as a child whose standard output the test reads.
class Laboratorio {
public:
    explicit Laboratorio(const fs::path& pasta) {
        int tubo[2];
        if (::pipe(tubo) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_adddup2(&acoes, tubo[1], 1);
        // The child needs only the writing end, now its descriptor 1. Standard error is not
        // redirected, so its messages go where the test's own go.
        posix_spawn_file_actions_addclose(&acoes, tubo[0]);
        const std::string programa = ZENTRIVO_LABORATORIO, argumento = pasta.string();
        char* argv[] = {const_cast<char*>(programa.c_str()), const_cast<char*>(argumento.c_str()), nullptr};
        const int erro = posix_spawn(&pid_, programa.c_str(), &acoes, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&acoes);
        ::close(tubo[1]);
        // With the parent's writing end closed, read reports the end of output once the child is
        // gone; an open copy here would keep the pipe alive and lerAte waiting until its deadline.
        saida_ = tubo[0];
        if (erro != 0) throw std::runtime_error("posix_spawn");
    }
    ~Laboratorio() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(saida_);
    }

    // Reads standard output until it holds `trecho` (none: until it ends); false when it ended
    // first or past the deadline.
    bool lerAte(const std::optional<std::string>& trecho, std::chrono::seconds prazo = std::chrono::seconds(60)) {
        const auto fim = Relogio::now() + prazo;
        // Searches all the text gathered so far, so a marker split between two reads is still
        // found, and one that already arrived returns true without reading.
        while (!trecho || texto.find(*trecho) == std::string::npos) {
            // Recomputed on each round, so the deadline bounds the whole wait and not each poll.
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - Relogio::now()).count();
            pollfd p{.fd = saida_, .events = POLLIN, .revents = 0};
            if (resta <= 0 || ::poll(&p, 1, static_cast<int>(resta)) <= 0) return false;
            char bloco[4096];
            const auto n = ::read(saida_, bloco, sizeof bloco);
            if (n <= 0) return false;
            texto.append(bloco, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Sends SIGTERM; the exit status once the process ended, none when it did not within 30 s
    // (or ended by a signal).
    std::optional<int> terminar() {
        // A pidfd becomes readable when the process ends, which gives a wait with a time limit
        // that waitpid lacks.
        const int processo = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (processo < 0) return std::nullopt;
        ::kill(pid_, SIGTERM);
        pollfd p{.fd = processo, .events = POLLIN, .revents = 0};
        const bool terminou = ::poll(&p, 1, 30'000) == 1;
        ::close(processo);
        if (!terminou) return std::nullopt;
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        // Once reaped, the number may be reused by another process, so the destructor must not
        // signal it.
        pid_ = -1;
        // Collects what was still in the pipe, such as the closing message; the result is ignored
        // because reading to the end returns false.
        lerAte(std::nullopt, std::chrono::seconds(10));
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    std::string texto;

private:
    pid_t pid_ = -1;
    int saida_ = -1;
};

TEST(Laboratorio, StartsTheFakesWritesWhereTheyAreAndEndsOnSigterm) {
    teste::PastaTemporaria tmp;
    const auto pasta = tmp / "falsos";
    Laboratorio lab(pasta);
    ASSERT_TRUE(lab.lerAte("pronto\n")) << lab.texto;

    const auto lido = Json::lerEstrito(teste::PastaTemporaria::ler(pasta / "laboratorio.json"));
    const auto autoridade = Json::texto(lido, "autoridade");
    ASSERT_TRUE(autoridade.has_value());
    for (const char* chave : {"jira", "identidade", "graph", "paginaDeLogin", "pastaPessoal"})
        EXPECT_TRUE(Json::texto(lido, chave).has_value()) << chave;
    EXPECT_TRUE(fs::exists(fs::path(*Json::texto(lido, "pastaPessoal")) / ".local/bin/claude"));

    // The Portal answers over TLS under the authority written, with the address written.
    const auto ambiente = teste::PastaTemporaria::ler(pasta / "ambiente");
    // 24 is the length of the searched text, quote included, so the address starts right after it.
    const auto inicio = ambiente.find("ZTV_ENDERECO_DO_PORTAL='") + 24;
    const auto portal = ambiente.substr(inicio, ambiente.find('\'', inicio) - inicio);
    ASSERT_EQ(lab.texto.find("portal " + portal + "\n"), 0u) << lab.texto;
    RedeCurl rede(RedeCurl::ParaTestes{.autoridadePem = teste::PastaTemporaria::ler(*autoridade)});
    PedidoHttp pedido;
    pedido.url = portal + "/api/aplicativo/projetos";
    EXPECT_EQ(rede.enviar(pedido).status, 401);

    EXPECT_EQ(lab.terminar(), 0) << lab.texto;
    EXPECT_NE(lab.texto.find("encerrando"), std::string::npos);
}

}  // namespace
}  // namespace zentrivo

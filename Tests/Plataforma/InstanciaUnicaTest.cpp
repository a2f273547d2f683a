/*
 * Launches a helper program as real processes to check that one instance holds the lock and that
 * later launches hand their request to it. A holder runs on a background thread while further
 * launches, or raw bytes on its socket, reach it through the same data and socket folders. What
 * the holder printed, collected when it is stopped, tells which requests it accepted. The last two
 * tests start the class inside the test process instead, one against a lock taken by hand and one
 * through start, end and start again.
 */
#include <gtest/gtest.h>

#include "Apoio/Parada.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Plataforma/Descritor.hpp"
#include "Nucleo/Plataforma/InstanciaUnica.hpp"
#include "Nucleo/Plataforma/Processo.hpp"
#include "Nucleo/Plataforma/RelogioDoSistema.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <future>

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A run gets just the environment it is handed, so the sanitizer options of the test run have to
// be copied over by hand. Options that are not set are left out rather than passed empty.
std::map<std::string, std::string> ambienteDoAuxiliar() {
    std::map<std::string, std::string> a{{"PATH", "/usr/bin:/bin"}};
    for (const char* nome : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(nome)) a[nome] = v;
    return a;
}

// The data and socket folders of one "user", and launches of the helper program.
struct Usuario {
    teste::PastaTemporaria dados, sockets;
    // Numbers the notice paths, so a second holder in the same folders gets "aviso1" and not the
    // used "aviso0".
    int fifos = 0;

    // A first instance, running until `encerrar`.
    struct Dono {
        std::stop_source parar;
        // A future from std::async blocks in its destructor until the task ends. Members are
        // destroyed after the destructor body, so the stop requested there is what keeps that wait
        // short of the 60 s limit.
        std::future<Processo::Fim> fim;
        std::optional<pid_t> aviso;  // the helper's pid, or its child's with "filho"

        ~Dono() { parar.request_stop(); }  // a failed assertion must not leave it running

        // Returns all that the helper wrote on standard output. Call it once: `get` leaves the
        // future without a result.
        std::string encerrar() {
            parar.request_stop();
            return fim.get().saida;
        }
    };

    std::unique_ptr<Dono> dono(bool filho = false) {
        auto d = std::make_unique<Dono>();
        teste::AvisoDoFilho aviso(dados / ("aviso" + std::to_string(fifos++)));
        // The task reads both folders through `this`, so the Usuario must outlive the Dono; the
        // tests declare it first. The notice path and the stop token are captured by value because
        // `aviso` is local and `d` moves to the caller.
        d->fim = std::async(std::launch::async, [this, filho, caminho = aviso.caminho(), parar = d->parar.get_token()] {
            return Processo::rodar(
                {.programa = ZENTRIVO_INSTANCIA_AUXILIAR,
                 .argumentos = {dados.caminho().string(), sockets.caminho().string(), caminho.string(), filho ? "filho" : ""},
                 .ambiente = ambienteDoAuxiliar(),
                 .tempo = 60s,
                 .dreno = 1s,
                 .parar = parar});
        });
        d->aviso = aviso.esperar(20s);
        return d;
    }

    // A later launch: its exit status.
    std::optional<std::int32_t> segunda() {
        // A launch that hits the 20 s limit has an empty status, so comparing the result with 0
        // also catches a hang.
        return Processo::rodar({.programa = ZENTRIVO_INSTANCIA_AUXILIAR,
                                .argumentos = {dados.caminho().string(), sockets.caminho().string(), "/nenhum"},
                                .ambiente = ambienteDoAuxiliar(),
                                .tempo = 20s})
            .status();
    }

    fs::path socket() const { return InstanciaUnica::caminhoDoSocket(dados.caminho(), sockets.caminho()); }
};

// Sends raw bytes to the holder's socket; gives what came back before it closed.
std::string enviarCru(const fs::path& socket, std::string_view bytes) {
    Descritor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un e{};
    e.sun_family = AF_UNIX;
    std::strcpy(e.sun_path, socket.c_str());
    // A text of its own, so that a failed connection cannot pass for the empty answer that the
    // caller expects.
    if (::connect(fd.fd(), reinterpret_cast<sockaddr*>(&e), sizeof e) != 0) return "sem conexão";
    (void)!::send(fd.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd.fd(), SHUT_WR);
    // The sending side is already shut, so the holder sees the end of the data even when the
    // message has no line break.
    std::string resposta;
    char b[64];
    ssize_t n;
    while ((n = ::recv(fd.fd(), b, sizeof b, 0)) > 0) resposta.append(b, static_cast<std::size_t>(n));
    return resposta;
}

TEST(InstanciaUnica, ASecondLaunchAsksTheFirstToShowItsWindowAndExitsZero) {
    Usuario u;
    auto dono = u.dono();
    ASSERT_TRUE(dono->aviso);
    EXPECT_EQ(u.segunda(), 0);
    // Includes near misses such as "abrir" without its line break and "ABRIR" in capitals. Each
    // must get no answer, and the output checked at the end has two lines, one for each `segunda`,
    // so none of the six was taken for a request.
    for (const char* lixo : {"lixo\n", "abrir", "abri\n", "xabrir\n", "ABRIR\n", "abrirabrirabrir\n"})
        EXPECT_EQ(enviarCru(u.socket(), lixo), "") << lixo;
    EXPECT_EQ(u.segunda(), 0);
    EXPECT_EQ(dono->encerrar(), "abrir\nabrir\n");
}

TEST(InstanciaUnica, AKilledHoldersStaleSocketIsReplaced) {
    Usuario u;
    auto primeiro = u.dono();
    ASSERT_TRUE(primeiro->aviso);
    EXPECT_EQ(primeiro->encerrar(), "");  // killed: its socket stays behind
    // Guards the premise: without the leftover socket the rest would merely repeat a plain start.
    ASSERT_TRUE(fs::exists(u.socket()));
    auto segundo = u.dono();
    ASSERT_TRUE(segundo->aviso) << "the lock died with its holder";
    EXPECT_EQ(u.segunda(), 0);
    EXPECT_EQ(segundo->encerrar(), "abrir\n");
}

TEST(InstanciaUnica, AChildOfTheHolderDoesNotKeepTheLock) {
    Usuario u;
    auto primeiro = u.dono(true);
    ASSERT_TRUE(primeiro->aviso);
    const pid_t filho = *primeiro->aviso;
    // The request asks for no group of its own, so the stop kills the helper and leaves its child
    // running. The 1 s `dreno` bounds the wait if that child still holds the output open.
    primeiro->encerrar();
    // Signal 0 delivers nothing and just checks that the process exists.
    ASSERT_EQ(::kill(filho, 0), 0) << "the child outlives the holder";
    // A flock lock belongs to the open file description, so a child that had inherited the
    // descriptor would still hold it and this start would fail.
    auto segundo = u.dono();
    EXPECT_TRUE(segundo->aviso) << "a new launch holds the lock while the child runs";
    ::kill(filho, SIGKILL);
    segundo->encerrar();
}

TEST(InstanciaUnica, AHolderThatNeverAnswersLeavesTheLaterLaunchUnanswered) {
    teste::PastaTemporaria dados, sockets;
    // Holds the lock without opening a socket: the later launch finds the lock taken and nobody to
    // talk to.
    Descritor trava(::open((dados / "aplicativo.trava").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(trava.fd(), LOCK_EX | LOCK_NB), 0);
    const auto r = InstanciaUnica::iniciar({.pastaDeDados = dados.caminho(),
                                            .pastaDoSocket = sockets.caminho(),
                                            .relogio = std::make_shared<RelogioDoSistema>(),
                                            .esperaPeloDono = 200ms});
    ASSERT_TRUE(std::holds_alternative<InstanciaUnica::Outra>(r));
    EXPECT_EQ(std::get<InstanciaUnica::Outra>(r), InstanciaUnica::Outra::semResposta);
}

TEST(InstanciaUnica, EndingReleasesTheLockAndRemovesTheSocket) {
    teste::PastaTemporaria dados, sockets;
    // Atomic because the callback runs while the test's own thread is blocked inside the second
    // `iniciar`.
    std::atomic<int> pedidos{0};
    const auto ajustes = [&] {
        return InstanciaUnica::Ajustes{.pastaDeDados = dados.caminho(),
                                       .pastaDoSocket = sockets.caminho(),
                                       .aoPedirJanela = [&] { ++pedidos; },
                                       .relogio = std::make_shared<RelogioDoSistema>()};
    };
    auto r = InstanciaUnica::iniciar(ajustes());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanciaUnica>>(r));
    auto& dona = std::get<std::unique_ptr<InstanciaUnica>>(r);
    // flock conflicts between separate opens of a file even within one process, so this start is
    // turned away like one from another process. The count is read right after it returns, so the
    // callback has to run before the answer goes out.
    EXPECT_EQ(std::get<InstanciaUnica::Outra>(InstanciaUnica::iniciar(ajustes())), InstanciaUnica::Outra::avisada);
    EXPECT_EQ(pedidos.load(), 1);
    dona->encerrar();
    EXPECT_FALSE(fs::exists(InstanciaUnica::caminhoDoSocket(dados.caminho(), sockets.caminho())));
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanciaUnica>>(InstanciaUnica::iniciar(ajustes())));
}

}  // namespace
}  // namespace zentrivo

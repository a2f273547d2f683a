// One log line down the program's own path: formatted, its private value hidden, sent to syslog
// over /dev/log. The program first moves into a mount namespace of its own where /dev is an
// overlay holding its own /dev/log datagram socket, so the machine's log is never filled and
// every line can be counted: a thread reads the socket as a syslog daemon would, and outside the
// timed loop every line sent must have arrived, whole. Needs the right to make a mount
// namespace (root, or CAP_SYS_ADMIN); without it the program says so and fails.

#include <benchmark/benchmark.h>

#include "Conferencia.hpp"
#include "Nucleo/Base/Registro.hpp"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace zentrivo;
using bancada::conferir;

namespace {

constexpr std::string_view linha = "[bench] card <private> movido para feito em 12.500000 s";

// The receiving end of /dev/log in the program's own mount namespace.
class Receptor {
public:
    Receptor() {
        const auto falhou = [](const char* passo) {
            conferir(false, std::string("sem /dev/log próprio (") + passo + "): " + std::strerror(errno));
        };
        if (::unshare(CLONE_NEWNS) != 0) falhou("unshare");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) falhou("mount private");
        char modelo[] = "/tmp/bench-registro-XXXXXX";
        if (!::mkdtemp(modelo)) falhou("mkdtemp");
        pasta_ = modelo;
        if (::mount("none", pasta_.c_str(), "tmpfs", 0, nullptr) != 0) falhou("tmpfs");
        const std::string acima = pasta_ + "/acima", trabalho = pasta_ + "/trabalho";
        ::mkdir(acima.c_str(), 0700);
        ::mkdir(trabalho.c_str(), 0700);
        const std::string opcoes = "lowerdir=/dev,upperdir=" + acima + ",workdir=" + trabalho;
        if (::mount("overlay", "/dev", "overlay", 0, opcoes.c_str()) != 0) falhou("overlay");
        ::unlink("/dev/log");
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un endereco{};
        endereco.sun_family = AF_UNIX;
        std::strcpy(endereco.sun_path, "/dev/log");
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0) falhou("bind");
        fio_ = std::thread([this] {
            char bloco[4096];
            for (;;) {
                const ssize_t n = ::recv(fd_, bloco, sizeof bloco, 0);
                if (n <= 0) {
                    if (n < 0 && errno == EINTR) continue;
                    return;
                }
                const std::string_view d(bloco, static_cast<std::size_t>(n));
                if (d.find("zentrivo") == std::string_view::npos) continue;
                (d.ends_with(linha) ? inteiras_ : outras_).fetch_add(1);
            }
        });
    }

    ~Receptor() {
        ::shutdown(fd_, SHUT_RDWR);
        fio_.join();
        ::close(fd_);
    }

    // Waits (at most 10 s) until `n` lines arrived; then gives how many arrived whole.
    std::int64_t esperar(std::int64_t n) const {
        const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (inteiras_.load() + outras_.load() < n && std::chrono::steady_clock::now() < prazo) std::this_thread::yield();
        return outras_.load() == 0 ? inteiras_.load() : -1;
    }

    std::int64_t recebidas() const { return inteiras_.load() + outras_.load(); }

private:
    std::string pasta_;
    int fd_ = -1;
    std::thread fio_;
    std::atomic<std::int64_t> inteiras_{0};
    std::atomic<std::int64_t> outras_{0};
};

void BM_LinhaDoRegistro(benchmark::State& state) {
    static Receptor receptor;  // before the first line: the log connects once, at its first line
    auto log = Registro::logger("bench");
    const std::int64_t antes = receptor.recebidas();
    for (auto _ : state) {
        log.info("card {} movido para {} em {} s", Privado{"ABC-123"}, std::string("feito"), 12.5);
    }
    const auto n = static_cast<std::int64_t>(state.iterations());
    conferir(receptor.esperar(antes + n) == antes + n, "nem toda linha chegou inteira ao syslog");
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_LinhaDoRegistro);

}  // namespace

BENCHMARK_MAIN();

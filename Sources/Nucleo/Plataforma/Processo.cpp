#include "Nucleo/Plataforma/Processo.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stop_token>

#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Plataforma/Descritor.hpp"

namespace zentrivo::Processo {
namespace {

using Relogio = std::chrono::steady_clock;

struct Cano {
    Descritor leitura;
    Descritor escrita;
};

std::string textoDoErro(int numero) {
    const char* texto = strerrordesc_np(numero);
    return texto ? texto : "error " + std::to_string(numero);
}

[[noreturn]] void falhar(int numero) { throw ErroDoProcesso(textoDoErro(numero), numero); }

void abrirCano(Cano& cano) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) falhar(errno);
    cano.leitura.trocar(fds[0]);
    cano.escrita.trocar(fds[1]);
}

void semBloqueio(const Descritor& d) {
    int flags = ::fcntl(d.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(d.fd(), F_SETFL, flags | O_NONBLOCK) != 0) falhar(errno);
}

bool textoValido(const std::string& s) { return s.find('\0') == std::string::npos; }

// SIGPIPE from a write to a pipe whose reader has gone is sent to the writing thread. Blocking
// it in this thread while the input is written, and taking a pending one before unblocking,
// keeps the run from depending on the program having set SIGPIPE to ignored.
class SemSigpipe {
public:
    SemSigpipe() {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &sigpipe_, &anterior_);
        sigset_t pendentes;
        sigpending(&pendentes);
        jaPendente_ = sigismember(&pendentes, SIGPIPE) == 1;
    }
    ~SemSigpipe() {
        sigset_t pendentes;
        sigpending(&pendentes);
        if (!jaPendente_ && sigismember(&pendentes, SIGPIPE) == 1) {
            timespec zero{};
            sigtimedwait(&sigpipe_, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &anterior_, nullptr);
    }
    SemSigpipe(const SemSigpipe&) = delete;
    SemSigpipe& operator=(const SemSigpipe&) = delete;

private:
    sigset_t sigpipe_;
    sigset_t anterior_;
    bool jaPendente_ = false;
};

class Acoes {
public:
    Acoes() { posix_spawn_file_actions_init(&a_); }
    ~Acoes() { posix_spawn_file_actions_destroy(&a_); }
    Acoes(const Acoes&) = delete;
    Acoes& operator=(const Acoes&) = delete;
    posix_spawn_file_actions_t* get() { return &a_; }

private:
    posix_spawn_file_actions_t a_;
};

class Atributos {
public:
    Atributos() { posix_spawnattr_init(&a_); }
    ~Atributos() { posix_spawnattr_destroy(&a_); }
    Atributos(const Atributos&) = delete;
    Atributos& operator=(const Atributos&) = delete;
    posix_spawnattr_t* get() { return &a_; }

private:
    posix_spawnattr_t a_;
};

void verificar(int rc) {
    if (rc != 0) falhar(rc);
}

// Reads what is there now (the descriptor is non-blocking), a bounded amount per call so that
// one busy stream does not starve the others. Closes the descriptor at end of file.
void ler(Descritor& d, std::string& destino) {
    char buffer[65536];
    for (int vez = 0; vez < 16; ++vez) {
        ssize_t n = ::read(d.fd(), buffer, sizeof buffer);
        if (n > 0) {
            destino.append(buffer, static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) < sizeof buffer) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        d.fechar();  // end of file, or an error that will not go away
        return;
    }
}

// Writes as much input as the pipe takes now; closes it when everything was written or the
// reader is gone (EPIPE and any other error end the input; the run goes on).
void escrever(Descritor& d, const std::string& entrada, std::size_t& escrito) {
    while (escrito < entrada.size()) {
        std::size_t parte = std::min<std::size_t>(entrada.size() - escrito, 1 << 20);
        ssize_t n = ::write(d.fd(), entrada.data() + escrito, parte);
        if (n > 0) {
            escrito += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        break;
    }
    d.fechar();
}

void matar(pid_t pid, bool grupo) {
    // The child is reaped only at the very end, so its pid (and group id) cannot have been
    // reused here. The direct kill also covers a leader that moved itself to another group.
    if (grupo) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Whether the child has ended, without reaping it (the group id must stay valid for a kill).
bool terminou(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) return true;  // ECHILD: nothing left to wait for
    }
    return info.si_pid != 0;
}

std::optional<Relogio::time_point> somar(Relogio::time_point inicio, std::optional<std::chrono::nanoseconds> tempo) {
    if (!tempo) return std::nullopt;
    if (*tempo <= Relogio::duration::zero()) return inicio;
    if (*tempo >= Relogio::time_point::max() - inicio) return std::nullopt;  // beyond any real run
    return inicio + std::chrono::duration_cast<Relogio::duration>(*tempo);
}

// The child's command line and environment as C arrays; the texts stay owned here.
struct Linha {
    std::vector<std::string> argv;
    std::vector<std::string> envp;
    std::vector<char*> argvC;
    std::vector<char*> envpC;
};

// Everything the child gets, checked and built before anything is opened.
Linha montarLinha(const Pedido& pedido) {
    Linha l;
    l.argv.reserve(pedido.argumentos.size() + 1);
    l.argv.push_back(pedido.programa.string());
    l.argv.insert(l.argv.end(), pedido.argumentos.begin(), pedido.argumentos.end());
    l.envp.reserve(pedido.ambiente.size());
    for (const auto& [nome, valor] : pedido.ambiente) {
        if (nome.empty() || nome.find('=') != std::string::npos || !textoValido(nome) || !textoValido(valor)) {
            falhar(EINVAL);
        }
        l.envp.push_back(nome + "=" + valor);
    }
    for (const auto& a : l.argv) {
        if (!textoValido(a)) falhar(EINVAL);
    }
    if (!textoValido(pedido.pasta.string())) falhar(EINVAL);
    for (auto& a : l.argv) l.argvC.push_back(a.data());
    l.argvC.push_back(nullptr);
    for (auto& e : l.envp) l.envpC.push_back(e.data());
    l.envpC.push_back(nullptr);
    return l;
}

// A started child and the parent's ends of its pipes.
struct Filho {
    pid_t pid = -1;
    Relogio::time_point inicio{};
    Descritor pidfd;
    Descritor entrada;  // write end of its standard input
    Descritor saida;    // read ends of its outputs
    Descritor erro;
};

// An empty signal mask and default dispositions (ignored ones survive exec: without this
// every child would inherit SIGPIPE ignored), plus `extra` flags.
void sinaisLimpos(Atributos& atributos, int extra) {
    sigset_t vazio, todos;
    sigemptyset(&vazio);
    sigfillset(&todos);
    if (extra & POSIX_SPAWN_SETPGROUP) verificar(posix_spawnattr_setpgroup(atributos.get(), 0));
    verificar(posix_spawnattr_setsigmask(atributos.get(), &vazio));
    verificar(posix_spawnattr_setsigdefault(atributos.get(), &todos));
    verificar(
        posix_spawnattr_setflags(atributos.get(), static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra)));
}

void iniciar(const Pedido& pedido, Linha& linha, Filho& filho) {
    Cano saida, erro, entrada;
    Acoes acoes;
    if (pedido.entrada) {
        abrirCano(entrada);
        verificar(posix_spawn_file_actions_adddup2(acoes.get(), entrada.leitura.fd(), 0));
    } else {
        verificar(posix_spawn_file_actions_addopen(acoes.get(), 0, "/dev/null", O_RDONLY, 0));
    }
    if (pedido.capturar) {
        abrirCano(saida);
        abrirCano(erro);
        verificar(posix_spawn_file_actions_adddup2(acoes.get(), saida.escrita.fd(), 1));
        verificar(posix_spawn_file_actions_adddup2(acoes.get(), erro.escrita.fd(), 2));
    }
    if (!pedido.pasta.empty()) verificar(posix_spawn_file_actions_addchdir_np(acoes.get(), pedido.pasta.c_str()));
    // Descriptors opened elsewhere without O_CLOEXEC must not reach the child either.
    verificar(posix_spawn_file_actions_addclosefrom_np(acoes.get(), 3));

    Atributos atributos;
    sinaisLimpos(atributos, pedido.novoGrupo ? POSIX_SPAWN_SETPGROUP : 0);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, linha.argvC[0], acoes.get(), atributos.get(), linha.argvC.data(), linha.envpC.data());
    filho.inicio = Relogio::now();
    // The child's ends belong to the child alone: a read sees end of file once it (and what it
    // started) closed them.
    entrada.leitura.fechar();
    saida.escrita.fechar();
    erro.escrita.fechar();
    if (rc != 0) falhar(rc);

    filho.pid = pid;
    // Called directly: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
    filho.pidfd.trocar(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    filho.entrada.trocar(entrada.escrita.soltar());
    filho.saida.trocar(saida.leitura.soltar());
    filho.erro.trocar(erro.leitura.soltar());
}

// An eventfd made readable by a stop, so that the poll below wakes at once.
class AvisoDeParada {
public:
    explicit AvisoDeParada(const std::stop_token& parar) {
        if (!parar.stop_possible()) return;
        fd_.trocar(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        // Without a descriptor to spare, the stop is still seen at the next look (see esperaMaxima).
        if (fd_.aberto()) aoParar_.emplace(parar, Acordar{fd_.fd()});
    }
    const Descritor& descritor() const noexcept { return fd_; }

private:
    struct Acordar {
        int fd;
        void operator()() const noexcept {
            const std::uint64_t um = 1;
            [[maybe_unused]] auto n = ::write(fd, &um, sizeof um);
        }
    };
    Descritor fd_;  // declared first: the callback is removed before the descriptor closes
    std::optional<std::stop_callback<Acordar>> aoParar_;
};

// The poll's timeout: until `acordar`, or for ever without one.
timespec* ateAcordar(std::optional<Relogio::time_point> acordar, Relogio::time_point agora, timespec& espera) {
    if (!acordar) return nullptr;
    auto falta = std::max(*acordar - agora, Relogio::duration::zero());
    auto s = std::chrono::duration_cast<std::chrono::seconds>(falta);
    espera.tv_sec = static_cast<time_t>(s.count());
    espera.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(falta - s).count());
    return &espera;
}

// Feeds the input and collects the outputs until the child has ended and closed them, or
// until the drain after a kill (time limit or stop) is over.
void acompanhar(const Pedido& pedido, Filho& filho, Fim& fim) {
    Descritor& entradaW = filho.entrada;
    Descritor& saidaR = filho.saida;
    Descritor& erroR = filho.erro;

    std::optional<SemSigpipe> semSigpipe;
    std::size_t escrito = 0;
    bool acabou = false;
    bool matou = false;
    const auto prazo = somar(filho.inicio, pedido.tempo);
    std::optional<Relogio::time_point> fimDoDreno;
    AvisoDeParada aviso(pedido.parar);

    if (saidaR.aberto()) semBloqueio(saidaR);
    if (erroR.aberto()) semBloqueio(erroR);
    if (entradaW.aberto()) {
        semBloqueio(entradaW);
        semSigpipe.emplace();
        escrever(entradaW, *pedido.entrada, escrito);
    }

    while (!(acabou && !saidaR.aberto() && !erroR.aberto())) {
        auto agora = Relogio::now();
        const bool noPrazo = prazo && agora >= *prazo;
        if (!matou && (noPrazo || pedido.parar.stop_requested())) {
            matou = true;
            const bool emCurso = !(acabou && !saidaR.aberto());
            (noPrazo ? fim.parou : fim.interrompido) = emCurso;
            matar(filho.pid, pedido.novoGrupo);
            fimDoDreno = agora + std::max(pedido.dreno, std::chrono::nanoseconds::zero());
        }
        if (fimDoDreno && agora >= *fimDoDreno) {
            Registro::logger("processo")
                .aviso("saída de {} ainda aberta depois do dreno; fechada", pedido.programa.filename().string());
            break;
        }

        std::optional<Relogio::time_point> acordar = matou ? fimDoDreno : prazo;
        std::array<pollfd, 5> fds{};
        nfds_t n = 0;
        // The entry watching `d`, or null when `d` is closed.
        auto incluir = [&](const Descritor& d, short eventos) -> const pollfd* {
            if (!d.aberto()) return nullptr;
            fds[n] = pollfd{d.fd(), eventos, 0};
            return &fds[n++];
        };
        const pollfd* pSaida = incluir(saidaR, POLLIN);
        const pollfd* pErro = incluir(erroR, POLLIN);
        const pollfd* pEntrada = incluir(entradaW, POLLOUT);
        const pollfd* pPid = acabou ? nullptr : incluir(filho.pidfd, POLLIN);
        // Once killed, the stop has done its work: a readable eventfd would only spin the loop.
        if (!matou) incluir(aviso.descritor(), POLLIN);
        auto olharLogo = [&](std::chrono::milliseconds depois) {
            auto logo = agora + depois;
            acordar = acordar ? std::min(*acordar, logo) : logo;
        };
        // No pidfd (a kernel without it): look at the child again every 10 ms.
        if (!acabou && !filho.pidfd.aberto()) olharLogo(std::chrono::milliseconds(10));
        // A stop that cannot wake the poll is seen at the next look.
        if (!matou && pedido.parar.stop_possible() && !aviso.descritor().aberto()) olharLogo(std::chrono::milliseconds(100));

        timespec espera{};
        int prontos = ::ppoll(fds.data(), n, ateAcordar(acordar, agora, espera), nullptr);
        if (prontos < 0) {
            if (errno == EINTR) continue;
            falhar(errno);
        }
        if (pSaida && pSaida->revents) ler(saidaR, fim.saida);
        if (pErro && pErro->revents) ler(erroR, fim.erro);
        if (pEntrada && pEntrada->revents) escrever(entradaW, *pedido.entrada, escrito);
        if (!acabou && (!pPid || pPid->revents)) acabou = terminou(filho.pid);
    }
    entradaW.fechar();
    saidaR.fechar();
    erroR.fechar();
}

// Reaps the child and records how it ended.
void colher(pid_t pid, Fim& fim) {
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0) {
        if (errno != EINTR) break;
    }
    if (WIFSIGNALED(estado)) {
        fim.porSinal = true;
        fim.codigo = WTERMSIG(estado);
    } else {
        fim.codigo = WEXITSTATUS(estado);
    }
}

}  // namespace

Fim rodar(const Pedido& pedido) {
    Linha linha = montarLinha(pedido);
    if (pedido.parar.stop_requested()) return Fim{.interrompido = true};

    Filho filho;
    iniciar(pedido, linha, filho);
    Fim fim;
    try {
        acompanhar(pedido, filho, fim);
    } catch (...) {
        // Only a failing ppoll or fcntl lands here; the child must not outlive the run.
        matar(filho.pid, pedido.novoGrupo);
        int ignorado;
        while (::waitpid(filho.pid, &ignorado, 0) < 0 && errno == EINTR) {
        }
        throw;
    }
    colher(filho.pid, fim);
    return fim;
}

pid_t soltar(const Pedido& pedido) {
    Linha linha = montarLinha(pedido);
    Acoes acoes;
    verificar(posix_spawn_file_actions_addopen(acoes.get(), 0, "/dev/null", O_RDONLY, 0));
    if (!pedido.pasta.empty()) verificar(posix_spawn_file_actions_addchdir_np(acoes.get(), pedido.pasta.c_str()));
    verificar(posix_spawn_file_actions_addclosefrom_np(acoes.get(), 3));
    Atributos atributos;
    sinaisLimpos(atributos, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, linha.argvC[0], acoes.get(), atributos.get(), linha.argvC.data(), linha.envpC.data());
    if (rc != 0) falhar(rc);
    return pid;
}

}  // namespace zentrivo::Processo

#include "Nucleo/Plataforma/Processo.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "Nucleo/Base/Registro.hpp"

namespace zentrivo::Processo {
namespace {

using Relogio = std::chrono::steady_clock;

class Descritor {
public:
    Descritor() = default;
    explicit Descritor(int fd) : fd_(fd) {}
    ~Descritor() { fechar(); }
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;

    int fd() const noexcept { return fd_; }
    bool aberto() const noexcept { return fd_ >= 0; }
    void trocar(int fd) noexcept {
        fechar();
        fd_ = fd;
    }
    void fechar() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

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

}  // namespace

Fim rodar(const Pedido& pedido) {
    // Everything the child gets is built before anything is opened.
    std::vector<std::string> argv;
    argv.reserve(pedido.argumentos.size() + 1);
    argv.push_back(pedido.programa.string());
    argv.insert(argv.end(), pedido.argumentos.begin(), pedido.argumentos.end());
    std::vector<std::string> envp;
    envp.reserve(pedido.ambiente.size());
    for (const auto& [nome, valor] : pedido.ambiente) {
        if (nome.empty() || nome.find('=') != std::string::npos || !textoValido(nome) || !textoValido(valor)) {
            falhar(EINVAL);
        }
        envp.push_back(nome + "=" + valor);
    }
    for (const auto& a : argv) {
        if (!textoValido(a)) falhar(EINVAL);
    }
    if (!textoValido(pedido.pasta.string())) falhar(EINVAL);
    std::vector<char*> argvC;
    for (auto& a : argv) argvC.push_back(a.data());
    argvC.push_back(nullptr);
    std::vector<char*> envpC;
    for (auto& e : envp) envpC.push_back(e.data());
    envpC.push_back(nullptr);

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
    sigset_t vazio, todos;
    sigemptyset(&vazio);
    sigfillset(&todos);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (pedido.novoGrupo) {
        flags |= POSIX_SPAWN_SETPGROUP;
        verificar(posix_spawnattr_setpgroup(atributos.get(), 0));
    }
    verificar(posix_spawnattr_setsigmask(atributos.get(), &vazio));
    // Ignored dispositions survive exec: without this every child would inherit SIGPIPE ignored.
    verificar(posix_spawnattr_setsigdefault(atributos.get(), &todos));
    verificar(posix_spawnattr_setflags(atributos.get(), flags));

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argvC[0], acoes.get(), atributos.get(), argvC.data(), envpC.data());
    const auto inicio = Relogio::now();
    // The child's ends belong to the child alone: a read sees end of file once it (and what it
    // started) closed them.
    entrada.leitura.fechar();
    saida.escrita.fechar();
    erro.escrita.fechar();
    if (rc != 0) falhar(rc);

    // Called directly: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
    Descritor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    Descritor& entradaW = entrada.escrita;
    Descritor& saidaR = saida.leitura;
    Descritor& erroR = erro.leitura;

    Fim fim;
    std::optional<SemSigpipe> semSigpipe;
    std::size_t escrito = 0;
    bool acabou = false;
    bool matou = false;
    const auto prazo = somar(inicio, pedido.tempo);
    std::optional<Relogio::time_point> fimDoDreno;
    try {
        if (saidaR.aberto()) semBloqueio(saidaR);
        if (erroR.aberto()) semBloqueio(erroR);
        if (entradaW.aberto()) {
            semBloqueio(entradaW);
            semSigpipe.emplace();
            escrever(entradaW, *pedido.entrada, escrito);
        }

        while (!(acabou && !saidaR.aberto() && !erroR.aberto())) {
            auto agora = Relogio::now();
            if (!matou && prazo && agora >= *prazo) {
                matou = true;
                fim.parou = !(acabou && !saidaR.aberto());
                matar(pid, pedido.novoGrupo);
                fimDoDreno = agora + std::max(pedido.dreno, std::chrono::nanoseconds::zero());
            }
            if (fimDoDreno && agora >= *fimDoDreno) {
                Registro::logger("processo")
                    .aviso("saída de {} ainda aberta depois do dreno; fechada", pedido.programa.filename().string());
                break;
            }

            std::optional<Relogio::time_point> acordar = matou ? fimDoDreno : prazo;
            std::array<pollfd, 4> fds{};
            nfds_t n = 0;
            auto incluir = [&](const Descritor& d, short eventos) -> int {
                if (!d.aberto()) return -1;
                fds[n] = pollfd{d.fd(), eventos, 0};
                return static_cast<int>(n++);
            };
            const int iSaida = incluir(saidaR, POLLIN);
            const int iErro = incluir(erroR, POLLIN);
            const int iEntrada = incluir(entradaW, POLLOUT);
            const int iPid = acabou ? -1 : incluir(pidfd, POLLIN);
            if (!acabou && !pidfd.aberto()) {
                // No pidfd (a kernel without it): look at the child again every 10 ms.
                auto logo = agora + std::chrono::milliseconds(10);
                acordar = acordar ? std::min(*acordar, logo) : logo;
            }
            timespec espera{};
            timespec* pEspera = nullptr;
            if (acordar) {
                auto falta = std::max(*acordar - agora, Relogio::duration::zero());
                auto s = std::chrono::duration_cast<std::chrono::seconds>(falta);
                espera.tv_sec = static_cast<time_t>(s.count());
                espera.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(falta - s).count());
                pEspera = &espera;
            }
            int prontos = ::ppoll(fds.data(), n, pEspera, nullptr);
            if (prontos < 0) {
                if (errno == EINTR) continue;
                falhar(errno);
            }
            if (iSaida >= 0 && fds[iSaida].revents) ler(saidaR, fim.saida);
            if (iErro >= 0 && fds[iErro].revents) ler(erroR, fim.erro);
            if (iEntrada >= 0 && fds[iEntrada].revents) escrever(entradaW, *pedido.entrada, escrito);
            if (!acabou && (iPid < 0 || fds[iPid].revents)) acabou = terminou(pid);
        }
    } catch (...) {
        // Only a failing ppoll or fcntl lands here; the child must not outlive the run.
        matar(pid, pedido.novoGrupo);
        int ignorado;
        while (::waitpid(pid, &ignorado, 0) < 0 && errno == EINTR) {
        }
        throw;
    }
    entradaW.fechar();
    saidaR.fechar();
    erroR.fechar();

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
    return fim;
}

}  // namespace zentrivo::Processo

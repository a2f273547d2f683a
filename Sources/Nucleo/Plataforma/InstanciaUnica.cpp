/*
 * Keeps one running instance per data folder, using an exclusive file lock to pick the holder and
 * a Unix socket to reach it. `iniciar` either wins the lock, binds the socket and returns an
 * object whose thread serves requests, or loses it and reports how asking the holder went. The
 * exchange is one line each way: the asker sends `pedido`, and the holder runs its callback and
 * sends back `resposta`. The lock outlives the socket on shutdown, so a successor cannot have its
 * new socket file removed by the process before it.
 */
#include "Nucleo/Plataforma/InstanciaUnica.hpp"

#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zentrivo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view pedido = "abrir\n";
constexpr std::string_view resposta = "ok\n";
constexpr int prazoDaConexaoMs = 2000;

const Logger& registro() { return Registro::canal<"instancia">(); }

// The default for `erro` is read from errno at each call, so call this straight after the failing
// system call.
[[noreturn]] void falhar(const char* oQue, const fs::path& caminho, int erro = errno) {
    throw fs::filesystem_error(oQue, caminho, std::error_code(erro, std::generic_category()));
}

sockaddr_un endereco(const fs::path& caminho) {
    sockaddr_un e{};
    e.sun_family = AF_UNIX;
    const std::string s = caminho.string();
    // The terminating zero must fit too: where `sun_path` has 108 bytes, a path of 107 passes and
    // one of 108 is refused.
    if (s.size() >= sizeof e.sun_path) falhar("socket path too long", caminho, ENAMETOOLONG);
    std::memcpy(e.sun_path, s.c_str(), s.size() + 1);
    return e;
}

// Reads into `saida` until a line feed, `limite` bytes or the deadline; true with a line.
bool lerLinha(int fd, std::string& saida, std::size_t limite, int prazoMs) {
    // One deadline covers the whole line, so a peer sending byte by byte cannot extend it.
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(prazoMs);
    while (saida.size() < limite && saida.find('\n') == std::string::npos) {
        const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now()).count();
        // Also keeps a negative timeout away from poll, which would wait without end.
        if (falta <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(falta));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buffer[64];
        // Bytes after the line feed stay in `saida`; callers compare the whole text, so "ok\n"
        // with anything behind it does not match.
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, limite - saida.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        saida.append(buffer, static_cast<std::size_t>(n));
    }
    return saida.find('\n') != std::string::npos;
}

bool enviarTudo(int fd, std::string_view d) {
    while (!d.empty()) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE that
        // could end the process.
        const ssize_t n = ::send(fd, d.data(), d.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        d.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Asks the holder through its socket; waits for a holder still starting up.
InstanciaUnica::Outra avisar(const fs::path& socket, Relogio& relogio, std::chrono::milliseconds espera) {
    const sockaddr_un e = endereco(socket);
    const auto limite = relogio.continuo() + espera;
    for (;;) {
        Descritor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd.aberto()) falhar("socket", socket);
        // Any connect failure is retried until `limite`, since the holder may have the lock but
        // not yet be listening. Once connected, a failed exchange is final.
        if (::connect(fd.fd(), reinterpret_cast<const sockaddr*>(&e), sizeof e) == 0) {
            std::string linha;
            // The answer gets a fresh `espera` of its own, so the whole call can last about twice
            // that.
            if (enviarTudo(fd.fd(), pedido) && lerLinha(fd.fd(), linha, 16, static_cast<int>(espera.count())) &&
                linha == resposta)
                return InstanciaUnica::Outra::avisada;
            return InstanciaUnica::Outra::semResposta;
        }
        if (relogio.continuo() >= limite) return InstanciaUnica::Outra::semResposta;
        relogio.esperar(std::chrono::milliseconds(50), {});
    }
}

// Takes the lock, trying again for `espera` while another process holds it.
bool travar(const Descritor& trava, const fs::path& arquivo, Relogio& relogio, std::chrono::milliseconds espera) {
    const auto limite = relogio.continuo() + espera;
    for (;;) {
        // flock belongs to the open file description, so a second open within this same process is
        // refused as well.
        if (::flock(trava.fd(), LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) falhar("flock", arquivo);
        if (relogio.continuo() >= limite) return false;
        relogio.esperar(std::chrono::milliseconds(100), {});
    }
}

}  // namespace

fs::path InstanciaUnica::caminhoDoSocket(const fs::path& pastaDeDados, const fs::path& pastaDoSocket) {
    std::error_code erro;
    // Resolves links and relative parts, so different spellings of one folder lead to the same
    // socket name.
    fs::path pasta = fs::weakly_canonical(pastaDeDados, erro);
    if (erro) pasta = pastaDeDados;
    // Sixteen hex digits are the first 8 digest bytes; the file name is then always 9 + 16 + 5 =
    // 30 characters, however long the data path is.
    return pastaDoSocket / ("zentrivo-" + Cripto::hex(Cripto::sha256(pasta.string())).substr(0, 16) + ".sock");
}

std::variant<std::unique_ptr<InstanciaUnica>, InstanciaUnica::Outra> InstanciaUnica::iniciar(Ajustes a) {
    const fs::path arquivo = a.pastaDeDados / "aplicativo.trava";
    // Without O_CLOEXEC a child program could inherit the descriptor and keep the lock after this
    // process ends. O_NOFOLLOW makes the open fail if the name is a symbolic link.
    Descritor trava(::open(arquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!trava.aberto()) falhar("open", arquivo);
    const fs::path socket = caminhoDoSocket(a.pastaDeDados, a.pastaDoSocket);
    if (!travar(trava, arquivo, *a.relogio, a.esperaPelaTrava)) return avisar(socket, *a.relogio, a.esperaPeloDono);
    // Only the lock holder reaches here, so the name is ours to replace (a killed holder's
    // socket stays behind).
    ::unlink(socket.c_str());
    Descritor escuta(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!escuta.aberto()) falhar("socket", socket);
    const sockaddr_un e = endereco(socket);
    if (::bind(escuta.fd(), reinterpret_cast<const sockaddr*>(&e), sizeof e) != 0) falhar("bind", socket);
    // The mode is narrowed before listen, while connections are still refused.
    if (::chmod(socket.c_str(), 0600) != 0 || ::listen(escuta.fd(), 8) != 0) falhar("listen", socket);
    return std::unique_ptr<InstanciaUnica>(
        new InstanciaUnica(std::move(trava), std::move(escuta), socket, std::move(a.aoPedirJanela)));
}

InstanciaUnica::InstanciaUnica(Descritor trava, Descritor escuta, fs::path socket, std::function<void()> aoPedir)
    : trava_(std::move(trava)),
      escuta_(std::move(escuta)),
      acordar_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      socket_(std::move(socket)),
      aoPedir_(std::move(aoPedir)) {
    if (!acordar_.aberto()) falhar("eventfd", socket_);
    // Started last, because the thread uses the descriptors and the callback at once.
    fio_ = std::jthread([this](std::stop_token parar) { atender(std::move(parar)); });
}

InstanciaUnica::~InstanciaUnica() { encerrar(); }

// Can be called again: each step checks or tolerates what is already closed. Not from the
// callback, which runs on `fio_`, as a thread cannot join itself.
void InstanciaUnica::encerrar() {
    if (fio_.joinable()) {
        fio_.request_stop();
        // The thread's poll has no timeout and does not see the stop token, so this write is what
        // wakes it; an eventfd takes 8-byte values.
        const std::uint64_t um = 1;
        (void)!::write(acordar_.fd(), &um, sizeof um);
        fio_.join();
    }
    if (escuta_.aberto()) {
        escuta_.fechar();
        ::unlink(socket_.c_str());
    }
    trava_.fechar();  // closing the only descriptor releases the lock
}

// Serves one connection at a time on `fio_`, so the callback runs there and delays the next
// request until it returns.
void InstanciaUnica::atender(std::stop_token parar) {
    while (!parar.stop_requested()) {
        pollfd p[2] = {{escuta_.fd(), POLLIN, 0}, {acordar_.fd(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            registro().erro("a escuta da instância parou: {}", std::strerror(errno));
            return;
        }
        if (p[1].revents != 0 || parar.stop_requested()) return;
        Descritor conexao(::accept4(escuta_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!conexao.aberto()) continue;
        // The limit is the length of `pedido`, 6 bytes: "fechar\n" is cut to "fechar", has no line
        // feed and is rejected.
        std::string linha;
        // Only the one line is understood; anything else is closed without an answer.
        if (!lerLinha(conexao.fd(), linha, pedido.size(), prazoDaConexaoMs) || linha != pedido) {
            registro().aviso("pedido desconhecido na escuta da instância");
            continue;
        }
        // An exception leaving the thread would end the program. The answer is sent even after a
        // caught one, so "ok" means the request was understood, not that the callback succeeded.
        try {
            if (aoPedir_) aoPedir_();
        } catch (const std::exception& e) {
            registro().erro("o pedido de janela falhou: {}", e.what());
        }
        (void)enviarTudo(conexao.fd(), resposta);
    }
}

}  // namespace zentrivo

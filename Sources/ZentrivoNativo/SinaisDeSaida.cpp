/*
 * Carries SIGTERM and SIGINT from the handler to Qt's event loop through a non-blocking pipe. The
 * handler finds the write end in a process-wide atomic, and the notifier on the read end calls
 * `ler`, which emits `sairPedido`. The pipe and notifier exist before the handlers are installed,
 * and the handlers go before the write end closes.
 */
#include "ZentrivoNativo/SinaisDeSaida.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace zentrivo::nativo {

namespace {

std::atomic<int> escritaDoCano{-1};

extern "C" void aoReceber(int sinal) {
    // `write` may change errno under the code the signal interrupted.
    const int salvo = errno;
    const unsigned char byte = static_cast<unsigned char>(sinal);
    if (const int fd = escritaDoCano.load(); fd >= 0) (void)!::write(fd, &byte, 1);
    errno = salvo;
}

void instalar(void (*tratador)(int)) {
    struct sigaction acao {};
    acao.sa_handler = tratador;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    for (const int sinal : {SIGTERM, SIGINT}) ::sigaction(sinal, &acao, nullptr);
}

}  // namespace

SinaisDeSaida::SinaisDeSaida(QObject* pai) : QObject(pai) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 falhou");
    leitura_.trocar(fds[0]);
    escritaDoCano.store(fds[1]);
    aviso_ = std::make_unique<QSocketNotifier>(leitura_.fd(), QSocketNotifier::Read);
    connect(aviso_.get(), &QSocketNotifier::activated, this, [this] { ler(); });
    instalar(aoReceber);
}

SinaisDeSaida::~SinaisDeSaida() {
    instalar(SIG_DFL);
    const int fd = escritaDoCano.exchange(-1);
    if (fd >= 0) ::close(fd);
}

// Empties the pipe, so signals that piled up give one `sairPedido`, with the last number.
void SinaisDeSaida::ler() {
    unsigned char byte = 0;
    int ultimo = 0;
    while (::read(leitura_.fd(), &byte, 1) == 1) ultimo = byte;
    if (ultimo != 0) emit sairPedido(ultimo);
}

}  // namespace zentrivo::nativo

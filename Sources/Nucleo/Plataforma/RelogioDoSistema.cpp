/*
 * Reads the wall and steady clocks and offers a wait that ends at its deadline or at a stop.
 * esperar polls a timer together with an event descriptor that the stop callback writes to; true
 * means the time passed, false that it was stopped. When the descriptors, the timer or the poll
 * fail, it waits on a condition variable instead.
 */
#include "Nucleo/Plataforma/RelogioDoSistema.hpp"

#include "Nucleo/Plataforma/Descritor.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zentrivo {
namespace {

// Without descriptors to spare the wait still works, on the steady clock.
bool esperarSemDescritores(std::chrono::milliseconds duracao, const std::stop_token& parar) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock trava(m);
    // The predicate never holds, so only the time or a stop ends the wait, and the stop token
    // tells which.
    return !cv.wait_for(trava, parar, duracao, [] { return false; }) && !parar.stop_requested();
}

}  // namespace

Instante RelogioDoSistema::agora() const { return instanteAtual(); }

RelogioContinuo::time_point RelogioDoSistema::continuo() const { return RelogioContinuo::now(); }

bool RelogioDoSistema::esperar(std::chrono::milliseconds duracao, std::stop_token parar) {
    if (parar.stop_requested()) return false;
    // Must return here: a zero it_value disarms the timer, and the poll below has no timeout of
    // its own.
    if (duracao.count() <= 0) return true;

    Descritor timer(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC));
    Descritor aviso(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (timer.fd() < 0 || aviso.fd() < 0) return esperarSemDescritores(duracao, parar);

    itimerspec prazo{};
    const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(duracao);
    prazo.it_value.tv_sec = static_cast<time_t>(segundos.count());
    // Only the part below one second: 1500 ms becomes 1 s and 500000000 ns.
    prazo.it_value.tv_nsec = static_cast<long>(std::chrono::nanoseconds(duracao - segundos).count());
    if (::timerfd_settime(timer.fd(), 0, &prazo, nullptr) != 0) return esperarSemDescritores(duracao, parar);

    const int fdAviso = aviso.fd();
    // Declared after the descriptors and so destroyed before them, which keeps a late stop from
    // writing to a closed one.
    std::stop_callback aoParar(parar, [fdAviso] {
        const std::uint64_t um = 1;
        [[maybe_unused]] auto n = ::write(fdAviso, &um, sizeof um);
    });

    pollfd fds[2] = {{timer.fd(), POLLIN, 0}, {aviso.fd(), POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return esperarSemDescritores(duracao, parar);
        // Looked at first, so a stop wins when the time runs out together with it.
        if (fds[1].revents != 0 || parar.stop_requested()) return false;
        if (fds[0].revents != 0) return true;
    }
}

}  // namespace zentrivo

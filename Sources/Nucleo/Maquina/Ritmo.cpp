/*
 * Runs the machine's periodic loop on one thread: tick, read and report, ask the interval, wait.
 * The mutex guards the thread handle and the started flag, and is never held while a step runs.
 */
#include "Nucleo/Maquina/Ritmo.hpp"

#include "Nucleo/Base/Falha.hpp"
#include "Nucleo/Base/Registro.hpp"

#include <exception>
#include <limits>

namespace zentrivo {

namespace {

const Logger& log() { return Registro::canal<"ritmo">(); }

// Call only from inside a catch block, since it reads the exception being handled.
void registrarFalha(std::string_view passo) noexcept {
    log().erro("{} falhou: {}", passo, textoDaFalha(std::current_exception()));
}

}  // namespace

Ritmo::Ritmo(std::shared_ptr<Relogio> relogio, Passos passos) : relogio_(std::move(relogio)), passos_(std::move(passos)) {}

Ritmo::~Ritmo() { encerrar(); }

void Ritmo::iniciar() {
    std::lock_guard trava(mutex_);
    if (iniciado_) return;
    // Never reset, so a beat that was ended cannot be started again.
    iniciado_ = true;
    fio_ = std::jthread([this](std::stop_token parar) { bater(parar); });
}

void Ritmo::parar() {
    std::lock_guard trava(mutex_);
    fio_.request_stop();
}

void Ritmo::encerrar() {
    std::jthread fio;
    {
        std::lock_guard trava(mutex_);
        // The handle is moved out so the join happens without the lock; otherwise a step calling
        // parar would deadlock.
        fio = std::move(fio_);
    }
    if (fio.joinable()) {
        fio.request_stop();
        fio.join();
    }
}

bool Ritmo::rodando() const {
    std::lock_guard trava(mutex_);
    return fio_.joinable();
}

std::int64_t Ritmo::segundosDaEspera(std::int64_t minutos) {
    if (minutos < 1) minutos = 1;
    constexpr std::int64_t teto = std::numeric_limits<std::int64_t>::max() / 60;
    // 0 gives 60 and 5 gives 300; beyond the ceiling the maximum is returned instead of
    // overflowing.
    return minutos > teto ? std::numeric_limits<std::int64_t>::max() : minutos * 60;
}

void Ritmo::bater(std::stop_token parar) {
    while (!parar.stop_requested()) {
        try {
            passos_.tique();
        } catch (...) {
            registrarFalha("o tique");
        }
        // A stop during the tick skips the reading and its report.
        if (parar.stop_requested()) return;
        try {
            passos_.relatar(passos_.ler());
        } catch (...) {
            registrarFalha("a leitura");
        }
        std::int64_t minutos = 5;  // the machine's default interval
        try {
            minutos = passos_.intervaloMin();
        } catch (...) {
            registrarFalha("o intervalo");
        }
        relogio_->esperarSegundos(segundosDaEspera(minutos), parar);
    }
}

}  // namespace zentrivo

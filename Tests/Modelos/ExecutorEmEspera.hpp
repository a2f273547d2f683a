#pragma once

#include "Visual/Modelos/Ponte.hpp"

#include <QCoreApplication>

#include <chrono>
#include <deque>
#include <functional>
#include <stop_token>

namespace zentrivo::visual::teste {

// Holds every work until the test releases it; a released work runs at once on the test's
// thread, so each intermediate state of a view model can be seen.
class ExecutorEmEspera final : public Executor {
public:
    void executar(std::function<void(std::stop_token)> trabalho) override {
        if (!encerrado_) fila_.push_back(std::move(trabalho));
    }
    bool encerrar(std::chrono::milliseconds) override {
        encerrado_ = true;
        parada_.request_stop();
        fila_.clear();
        return true;
    }
    std::size_t pendentes() const { return fila_.size(); }
    // Runs the oldest held work; false when none is held.
    bool soltar() {
        if (fila_.empty()) return false;
        auto trabalho = std::move(fila_.front());
        fila_.pop_front();
        trabalho(parada_.get_token());
        return true;
    }

private:
    std::deque<std::function<void(std::stop_token)>> fila_;
    std::stop_source parada_;
    bool encerrado_ = false;
};

// Delivers the continuations posted to the GUI thread so far.
inline void entregar() { QCoreApplication::sendPostedEvents(); }

// Releases held work and delivers its continuation, one at a time, until none is held.
inline void soltarTudo(ExecutorEmEspera& executor) {
    while (executor.soltar()) entregar();
}

}  // namespace zentrivo::visual::teste

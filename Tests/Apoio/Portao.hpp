#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace zentrivo::teste {

// A gate threads wait at until a test opens it; every wait has a deadline. Counts who arrived,
// so a test can wait (with a deadline) until the work it started got that far.
class Portao {
public:
    Portao() = default;
    // A gate that starts open lets everyone through until a test closes it.
    explicit Portao(bool aberto) : aberto_(aberto) {}

    // Waits until open, `parar` is requested or `prazo` passed; true when open.
    bool passar(std::stop_token parar = {}, std::chrono::milliseconds prazo = std::chrono::seconds(20));
    void abrir();
    void fechar();
    // True once at least `n` threads arrived, within `prazo`.
    bool chegaram(int n, std::chrono::milliseconds prazo = std::chrono::seconds(20)) const;
    int chegadas() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any mudou_;
    bool aberto_ = false;
    int chegadas_ = 0;
};

}  // namespace zentrivo::teste

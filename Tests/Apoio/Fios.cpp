#include "Apoio/Fios.hpp"

#include <filesystem>
#include <thread>

namespace zentrivo::teste {

std::size_t fiosDoProcesso() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

bool esperarAte(const std::function<bool()>& pronto, std::chrono::milliseconds prazo) {
    const auto limite = std::chrono::steady_clock::now() + prazo;
    while (!pronto()) {
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::yield();
    }
    return true;
}

bool fiosAte(std::size_t n, std::chrono::milliseconds prazo) {
    return esperarAte([n] { return fiosDoProcesso() <= n; }, prazo);
}

}  // namespace zentrivo::teste

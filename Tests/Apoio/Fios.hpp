#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace zentrivo::teste {

// The threads of this process now (/proc/self/task).
std::size_t fiosDoProcesso();

// True once `pronto` holds, checked until `prazo` passed (yielding in between).
bool esperarAte(const std::function<bool()>& pronto, std::chrono::milliseconds prazo = std::chrono::seconds(20));

// True once this process has at most `n` threads, within `prazo`: the threads a test's work
// started have all ended (a thread let go ends on its own shortly after its last step).
bool fiosAte(std::size_t n, std::chrono::milliseconds prazo = std::chrono::seconds(20));

}  // namespace zentrivo::teste

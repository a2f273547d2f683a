#pragma once

// A benchmark's check, made outside its timed region, that the work it timed was really done.
// A failed check ends the program at once with status 1, so no figure of undone work is printed.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zentrivo::bancada {

inline void conferir(bool feito, std::string_view oQue) {
    if (feito) return;
    std::fprintf(stderr, "CONFERÊNCIA FALHOU: %.*s\n", static_cast<int>(oQue.size()), oQue.data());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace zentrivo::bancada

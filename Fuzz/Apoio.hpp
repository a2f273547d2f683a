// What the fuzz programs share: the input as text, and a check that stops the run with a
// message (libFuzzer then saves the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zentrivo::fuzz {

inline std::string_view texto(const std::uint8_t* dados, std::size_t n) {
    return {reinterpret_cast<const char*>(dados), n};
}

#define FUZZ_EXIGIR(condicao)                                                                        \
    do {                                                                                            \
        if (!(condicao)) {                                                                          \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condicao, __FILE__, __LINE__);  \
            std::abort();                                                                           \
        }                                                                                           \
    } while (0)

}  // namespace zentrivo::fuzz

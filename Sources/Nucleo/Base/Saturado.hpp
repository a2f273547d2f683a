#pragma once

#include <cstdint>
#include <limits>

// 64-bit sums and differences that stop at the type's ends instead of overflowing.
namespace zentrivo::Saturado {

constexpr std::int64_t somar(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

constexpr std::int64_t subtrair(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

}  // namespace zentrivo::Saturado

#pragma once

#include <cstdint>

namespace zentrivo {

// Outbox counts of one Portal: events waiting to be sent, and events set aside with a reason.
struct ContagemDaFila {
    std::int64_t eventos = 0;
    std::int64_t separados = 0;

    bool operator==(const ContagemDaFila&) const = default;
};

}  // namespace zentrivo

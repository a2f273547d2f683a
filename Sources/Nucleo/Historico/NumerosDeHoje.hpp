#pragma once

#include <cstdint>

namespace zentrivo {

// Today's counters of the history. Built as NumerosDeHoje{execucoes, falhas, custo, abertos}.
struct NumerosDeHoje {
    std::int64_t execucoes = 0;  // runs whose stored start falls on today's date
    std::int64_t falhas = 0;     // of those, the ones not "concluida"
    double custo = 0;            // their cost in US dollars
    std::int64_t abertos = 0;    // open cards of the project in the history's card table

    bool operator==(const NumerosDeHoje&) const = default;
};

}  // namespace zentrivo

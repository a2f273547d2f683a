#pragma once

#include "Nucleo/Base/Instante.hpp"

#include <string>

namespace zentrivo {

// The persisted state of the agents cycle. For now only the machine pause record, which the
// machine snapshot carries.
class EstadoDoCiclo {
public:
    // A machine pause: who paused, why (may be empty), since when. Built as Pausa{por, motivo, em}.
    struct Pausa {
        std::string por{};
        std::string motivo{};
        Instante em{};

        bool operator==(const Pausa&) const = default;
    };
};

}  // namespace zentrivo

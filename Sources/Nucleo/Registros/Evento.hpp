#pragma once

#include "Nucleo/Base/Instante.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// One outbound Portal event waiting in the outbox. `corpo` holds the JSON body's bytes and
// compares byte for byte.
struct Evento {
    std::string id{};
    std::string corpo{};
    Instante criadoEm{};
    std::optional<std::string> portal{};

    // Every outbox event is sent to this route.
    static constexpr std::string_view rota = "/eventos";

    bool operator==(const Evento&) const = default;
};

}  // namespace zentrivo

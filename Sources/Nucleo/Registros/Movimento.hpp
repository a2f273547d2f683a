#pragma once

#include "Nucleo/Base/Instante.hpp"

#include <optional>
#include <string>

namespace zentrivo {

// One status move of a card.
struct Movimento {
    std::string id{};
    std::string chave{};
    std::optional<std::string> de{};
    std::optional<std::string> para{};
    Instante em{};
    std::optional<std::string> autor{};
    std::optional<std::string> maquina{};
    std::optional<std::string> projeto{};
    std::optional<std::string> portal{};

    bool operator==(const Movimento&) const = default;
};

}  // namespace zentrivo

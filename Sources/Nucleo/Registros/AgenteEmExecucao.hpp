#pragma once

#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Base/Uuid.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/Papel.hpp"

#include <optional>
#include <string>

namespace zentrivo {

// One agent run in progress; its id becomes the id of the finished run record.
struct AgenteEmExecucao {
    Uuid id{};
    std::string chave{};
    Papel papel{};
    Ferramenta ferramenta{};
    std::optional<std::string> modelo{};
    Instante inicio{};

    bool operator==(const AgenteEmExecucao&) const = default;
};

}  // namespace zentrivo

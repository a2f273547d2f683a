#pragma once

#include <optional>
#include <string_view>

#include "Nucleo/Registros/CredencialDoRepositorio.hpp"

namespace zentrivo {

// The Portal project configuration of the machine. For now only its static reader of the
// stored repository credential, which the setup assistant calls directly.
class ProjetoPortal {
public:
    using Credencial = CredencialDoRepositorio;

    // See lerCredencialDoRepositorio.
    static std::optional<Credencial> credencialGuardada(std::string_view guardado) {
        return lerCredencialDoRepositorio(guardado);
    }
};

}  // namespace zentrivo

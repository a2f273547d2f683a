#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// The Portal project configuration of the machine. For now only its static reader of the
// stored repository credential, which the git driver and the setup assistant call directly.
class ProjetoPortal {
public:
    struct Credencial {
        std::string usuario{};
        std::string senha{};

        bool operator==(const Credencial&) const = default;
    };

    // The stored form is the account name, one LF and the password. Split at the first LF;
    // nothing when there is no LF, either part is empty, or the password holds another LF.
    // Nothing is trimmed. Never fails.
    static std::optional<Credencial> credencialGuardada(std::string_view guardado);
};

}  // namespace zentrivo

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// The repository credential as the secret store keeps it for the git driver.
struct CredencialDoRepositorio {
    std::string usuario{};
    std::string senha{};

    bool operator==(const CredencialDoRepositorio&) const = default;
};

// The stored form is the account name, one LF and the password. Split at the first LF;
// nothing when there is no LF, either part is empty, or the password holds another LF.
// Nothing is trimmed. Never fails.
std::optional<CredencialDoRepositorio> lerCredencialDoRepositorio(std::string_view guardado);

}  // namespace zentrivo

#pragma once

#include <string>

namespace zentrivo {

// A Portal project the signed-in person may set up; `chave` is also its identity.
struct ProjetoDaPessoa {
    std::string chave{};
    std::string nome{};

    bool operator==(const ProjetoDaPessoa&) const = default;
};

}  // namespace zentrivo

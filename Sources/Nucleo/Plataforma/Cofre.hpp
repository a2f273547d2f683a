#pragma once

#include "Nucleo/Plataforma/ErroDoCofre.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// Where every secret of the machine lives. Parts that need a secret receive one at construction;
// the application hands them a CofreDoSistema, tests an in-memory store.
class Cofre {
public:
    virtual ~Cofre() = default;

    // Creates the item or replaces its value; throws ErroDoCofre and leaves the item as it was.
    virtual void guardar(std::string_view nome, std::string_view valor) = 0;
    // The stored text; nothing for a missing, unreadable (locked, refused), non-UTF-8 or empty value.
    // Callers cannot tell these apart and treat them all as "no secret".
    virtual std::optional<std::string> obter(std::string_view nome) noexcept = 0;
    // Removes the item; an absent item or a failing store is not an error.
    virtual void apagar(std::string_view nome) noexcept = 0;
};

}  // namespace zentrivo

#pragma once

#include "Nucleo/Base/Erro.hpp"

#include <string>

namespace zentrivo {

// The one failure of the SQLite layer: SQLite's message of the connection at the moment of
// failure, or "não abriu o banco" when no connection handle exists.
class ErroDoBanco : public Erro {
public:
    explicit ErroDoBanco(std::string description) : Erro(std::move(description)) {}

    bool operator==(const ErroDoBanco& outro) const { return description() == outro.description(); }
};

}  // namespace zentrivo

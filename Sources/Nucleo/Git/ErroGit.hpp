#pragma once

#include "Nucleo/Base/Erro.hpp"

namespace zentrivo {

// Failure of the git driver and of the repository operations: one complete sentence.
class ErroGit : public Erro {
public:
    using Erro::Erro;

    bool operator==(const ErroGit& outro) const { return description() == outro.description(); }
};

}  // namespace zentrivo

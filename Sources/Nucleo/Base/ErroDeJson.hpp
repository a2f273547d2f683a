#pragma once

#include "Nucleo/Base/Erro.hpp"

namespace zentrivo::Json {

// Failure of `lerEstrito`.
class ErroDeJson : public Erro {
public:
    using Erro::Erro;
};

}  // namespace zentrivo::Json

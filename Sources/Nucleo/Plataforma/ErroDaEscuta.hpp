#pragma once

#include "Nucleo/Base/Erro.hpp"


namespace zentrivo {

// Binding or listening failed; the sentence names the address and the system's reason.
class ErroDaEscuta : public Erro {
public:
    using Erro::Erro;
};

}  // namespace zentrivo

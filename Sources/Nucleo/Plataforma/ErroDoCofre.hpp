#pragma once

#include "Nucleo/Base/Erro.hpp"


namespace zentrivo {

// A failed write to the secret store; the sentence names the item and the store's code.
class ErroDoCofre : public Erro {
public:
    using Erro::Erro;
    bool operator==(const ErroDoCofre& outro) const { return description() == outro.description(); }
};

}  // namespace zentrivo

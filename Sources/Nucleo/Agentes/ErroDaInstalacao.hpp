#pragma once

#include "Nucleo/Base/Erro.hpp"


namespace zentrivo {

// An installation step that failed; the sentence is shown to the person as it is.
class ErroDaInstalacao : public Erro {
public:
    using Erro::Erro;
    bool operator==(const ErroDaInstalacao& outro) const { return description() == outro.description(); }
};

}  // namespace zentrivo

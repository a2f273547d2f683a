#pragma once

#include <utility>

namespace zentrivo {

// Runs `acao` when the scope ends, on every path (a thrown exception included). `acao` must
// not throw: it runs in a destructor.
template <typename Acao> class AoSair {
public:
    explicit AoSair(Acao acao) : acao_(std::move(acao)) {}
    AoSair(const AoSair&) = delete;
    AoSair& operator=(const AoSair&) = delete;
    ~AoSair() { acao_(); }

private:
    Acao acao_;
};

}  // namespace zentrivo

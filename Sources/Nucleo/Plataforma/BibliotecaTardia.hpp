#pragma once

#include <string>

namespace zentrivo {

// A shared library opened on first use instead of at the program's start: the network and the
// secret store bring dozens of libraries that the window does not need to appear. Opened once,
// never closed, and bound lazily as a linked library is (a function resolves at its first call).
// A library or symbol that is missing throws Erro with a sentence naming it.
class BibliotecaTardia {
public:
    explicit BibliotecaTardia(std::string nome);

    // The function `nome`, typed as `F` (write `decltype(::funcao)`).
    template <typename F> F* funcao(const char* nome) const { return reinterpret_cast<F*>(simbolo(nome)); }

private:
    void* simbolo(const char* nome) const;

    std::string nome_;
    void* alca_;
};

}  // namespace zentrivo

// A field of a struct holding a BibliotecaTardia named `biblioteca`: the function `simbolo`, typed
// from its declaration in the library's header, under the name `campo`.
#define ZENTRIVO_FUNCAO_TARDIA(campo, simbolo) decltype(&::simbolo) campo = biblioteca.funcao<decltype(::simbolo)>(#simbolo)

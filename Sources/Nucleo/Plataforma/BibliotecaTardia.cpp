#include "Nucleo/Plataforma/BibliotecaTardia.hpp"

#include "Nucleo/Base/Erro.hpp"

#include <dlfcn.h>

namespace zentrivo {

namespace {

std::string ultimoErro() {
    const char* e = ::dlerror();
    return e ? e : "sem detalhe";
}

}  // namespace

BibliotecaTardia::BibliotecaTardia(std::string nome)
    : nome_(std::move(nome)), alca_(::dlopen(nome_.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
    if (!alca_) throw Erro("a biblioteca " + nome_ + " não pôde ser carregada: " + ultimoErro());
}

void* BibliotecaTardia::simbolo(const char* nome) const {
    // dlsym through the handle also finds the library's own dependencies (glib under libsecret).
    ::dlerror();
    void* s = ::dlsym(alca_, nome);
    if (!s) throw Erro("a biblioteca " + nome_ + " não tem " + nome + ": " + ultimoErro());
    return s;
}

}  // namespace zentrivo

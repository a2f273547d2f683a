#include "Bancada.hpp"

#include <gtest/gtest.h>

namespace zentrivo::visual::teste {

Bancada::Bancada(bool comNucleo) {
    auto e = std::make_unique<ExecutorEmEspera>();
    executor = e.get();
    ponte = std::make_unique<Ponte>(std::move(e));
    std::shared_ptr<NucleoDoApp> n;
    if (comNucleo) n = nucleo;
    modelo = std::make_unique<ModeloDoApp>(std::move(n), *ponte, [this](const std::string& maquina) {
        auto a = std::make_unique<AssistenteFalso>(maquina);
        assistentes.push_back(a.get());
        return a;
    });
}

Bancada::~Bancada() {
    modelo.reset();
    ponte.reset();
}

void Bancada::abrir(bool conectada, bool projeto, LeituraDaMaquina leitura, std::optional<std::string> pessoa) {
    ajustar([&](NucleoFalso& n) {
        n.sessao = conectada;
        n.projeto = projeto;
        n.leitura = std::move(leitura);
        n.nomeDaPessoa = std::move(pessoa);
    });
    modelo->abrir();
    soltar();
    ASSERT_TRUE(nucleo->relogio_->esperou(1));
    entregar();
}

void Bancada::soltar() { soltarTudo(*executor); }

}  // namespace zentrivo::visual::teste

#pragma once

#include "Visual/Componentes/Lista.hpp"
#include "Visual/Componentes/Selo.hpp"
#include "Visual/Modelos/ModeloDoAssistente.hpp"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace zentrivo::visual {
class Botao;
class Rotulo;
}  // namespace zentrivo::visual

// The pieces the setup assistant's steps share, and the steps' contents. Private to the
// assistant's page.
namespace zentrivo::visual::assistente {

using Passo = ModeloDoAssistente::Passo;

// A list row: a title over a wrapping text, taking the free width, then a badge.
class Linha : public ItemLista {
public:
    Linha();
    void definir(const QString& titulo, const QString& texto, const QString& selo, Selo::Tom tom);

private:
    Linha(QWidget* coluna, Rotulo* titulo, Rotulo* texto, Selo* selo);
    Rotulo* titulo_;
    Rotulo* texto_;
    Selo* selo_;
};

// One step's content. `mostrar` shows the model while the step is the current one.
class Painel : public QWidget {
public:
    explicit Painel(ModeloDoAssistente& modelo) : modelo_(&modelo) {}
    virtual void mostrar(const ModeloDoAssistente& modelo) = 0;

protected:
    // Runs `f` on the model while it lives.
    template <typename F> void agir(F f) {
        if (modelo_) f(*modelo_);
    }
    // A footer: "Voltar" (when `voltar` is given) moves back; the forward button runs `seguir`.
    QWidget* rodape(std::optional<Passo> voltar, std::function<void(ModeloDoAssistente&)> seguir);
    // Its forward label, and its buttons enabled per `bloqueado` and busy.
    void definirRodape(const ModeloDoAssistente& modelo, const QString& texto, bool bloqueado);

private:
    QPointer<ModeloDoAssistente> modelo_;
    Botao* voltar_ = nullptr;
    Botao* seguir_ = nullptr;
};

// "n agente" / "n agentes".
QString agentes(std::int64_t n);
// The chosen project's name, else "projeto".
QString nomeDoProjeto(const ModeloDoAssistente& modelo);

Painel* entrar(ModeloDoAssistente& modelo);
Painel* projeto(ModeloDoAssistente& modelo);
Painel* configuracoes(ModeloDoAssistente& modelo);
Painel* agentes(ModeloDoAssistente& modelo);
Painel* verificacao(ModeloDoAssistente& modelo);
Painel* concluido(ModeloDoAssistente& modelo, std::function<void()> sair);

}  // namespace zentrivo::visual::assistente

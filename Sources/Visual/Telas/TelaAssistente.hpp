#pragma once

#include "Visual/Modelos/ModeloDoAssistente.hpp"
#include "Visual/Telas/Pagina.hpp"

#include <QPointer>

#include <functional>
#include <memory>

namespace zentrivo::visual {

// The setup assistant's page: the mark, the list of steps, the header, the current step's
// content with its footer, and the progress line. Keeps no state of its own: every text, mark
// and enabled control follows the model, updated in place on each of its changes (rows that go
// are deleted later, never under the click that removed them). Clicks call the model's
// operations; "Ir para o painel" calls `sair`. Starts no work when shown.
//
// The model may go first (the window drops both); the page then stays as it was and does nothing.
class TelaAssistente : public Pagina {
    Q_OBJECT

public:
    TelaAssistente(ModeloDoAssistente& modelo, std::function<void()> sair, QWidget* pai = nullptr);
    ~TelaAssistente() override;

private:
    struct Partes;
    void mostrar();

    QPointer<ModeloDoAssistente> modelo_;
    std::unique_ptr<Partes> partes_;
};

}  // namespace zentrivo::visual

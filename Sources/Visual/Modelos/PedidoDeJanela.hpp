#pragma once

#include <QObject>

#include <string_view>

namespace zentrivo::visual {

// The one-shot request to show the main window, left by whoever cannot open it (the start-up,
// a second launch, the return from the browser) and served by the tray item, which may come to
// exist later. One per application, on the GUI thread.
class PedidoDeJanela : public QObject {
    Q_OBJECT

public:
    // The request's name, kept for logs and for the tray item's signal connection.
    static constexpr std::string_view aviso = "abrir-janela-nativa";

    using QObject::QObject;

    bool pendente() const { return pendente_; }
    // Sets the request, then signals it, so a receiver finds it set. Not a counter: several
    // requests before it is served open the window once.
    void pedir();
    // The request's state, cleared.
    bool atender();

signals:
    void pedido();

private:
    bool pendente_ = false;
};

}  // namespace zentrivo::visual

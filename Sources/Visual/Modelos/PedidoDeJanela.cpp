/*
 * Holds one flag: after pedir, the first atender gives true, the next false.
 */
#include "Visual/Modelos/PedidoDeJanela.hpp"

namespace zentrivo::visual {

void PedidoDeJanela::pedir() {
    pendente_ = true;
    emit pedido();
}

bool PedidoDeJanela::atender() {
    bool era = pendente_;
    pendente_ = false;
    return era;
}

}  // namespace zentrivo::visual

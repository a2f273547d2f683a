/*
 * Forwards the delegate's pending-change callback as `mudou`, clearing it on destruction because
 * the callback captures this object.
 */
#include "Visual/Modelos/EstadoDaAtualizacao.hpp"

namespace zentrivo::visual {

AtualizacaoDoDelegado::AtualizacaoDoDelegado(Delegado& delegado, QObject* pai) : EstadoDaAtualizacao(pai), delegado_(delegado) {
    delegado_.aoMudarPendente([this] { emit mudou(); });
}

AtualizacaoDoDelegado::~AtualizacaoDoDelegado() { delegado_.aoMudarPendente({}); }

}  // namespace zentrivo::visual

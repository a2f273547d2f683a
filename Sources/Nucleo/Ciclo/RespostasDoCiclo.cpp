#include "Nucleo/Ciclo/Ciclo.hpp"

#include "Nucleo/Ciclo/Reserva.hpp"

#include <stdexcept>

// Placeholder until applying chat replies lands: no reply is ever applied.

namespace zentrivo {

std::int64_t Ciclo::respostas(std::stop_token) noexcept { return 0; }

bool Ciclo::aplicar(const MensagemDoChat&, std::stop_token) { throw std::logic_error("not built"); }

bool Ciclo::decidir(const CardCompleto&, const MensagemDoChat&, const std::string&, const std::vector<Comentario>&) {
    throw std::logic_error("not built");
}

bool Ciclo::depoisDoPedido(const std::vector<Comentario>&, const MensagemDoChat&) { throw std::logic_error("not built"); }

std::string Ciclo::cardDeImplementacao(const CardCompleto&, const std::string&) { throw std::logic_error("not built"); }

std::int64_t Ciclo::confirmadas(std::stop_token) { throw std::logic_error("not built"); }

bool Ciclo::decidirComReserva(const MensagemDoChat&, const DonoDaReserva&, std::stop_token) {
    throw std::logic_error("not built");
}

}  // namespace zentrivo

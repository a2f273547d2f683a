#pragma once

#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Registros/CardDoJira.hpp"
#include "Nucleo/Jira/OperacoesDoJira.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo {

// Who reserves cards: one agent slot (or the applier of chat replies) of one installation.
// Markers carry `texto()`, compared as a whole by every machine; people read the plain host
// name and the holder.
struct DonoDaReserva {
    std::string maquina{};  // the host name as the system reports it, for people
    std::string marca{};    // the machine part of markers: cleaned host name, "~", 8 hex digits
    std::string titular{};  // the slot name ("claude-1") or "respostas"

    // Machines often share a default host name, so the installation id (its first 8 hex digits)
    // tells them apart. The host name is cleaned for markers: white space (line breaks
    // included), "/", "[" and "]" made "-"; other control and format characters dropped.
    static DonoDaReserva de(std::string_view maquina, std::string_view instancia, std::string_view titular);

    // The owner as markers write it: marca + "/" + titular.
    std::string texto() const { return marca + "/" + titular; }

    bool operator==(const DonoDaReserva&) const = default;
};

// Card reservations between machines and slots, kept only in the card's Jira comments: a
// comment carries a marker naming its owner and an expiry, and the oldest live marker (lowest
// numeric comment id) among the card's 100 newest comments holds the card. No state of its own.
namespace Reserva {

// A marker stays live until its expiry plus this grace.
inline constexpr std::chrono::seconds tolerancia{300};
// A marker expiring further than this after the reference time is not trusted.
inline constexpr std::chrono::seconds horizonte{86'400};
// Every read asks for the card's newest comments, this many.
inline constexpr int janela = 100;

// One reservation read from a comment.
struct Viva {
    std::string id{};    // the comment id
    std::string dono{};  // the owner text of the marker
    Instante ate{};      // the expiry

    bool operator==(const Viva&) const = default;
};

// The owner no longer holds the card (or nobody does). Callers turn it into their own outcome.
class Perdida : public Erro {
public:
    explicit Perdida(std::string doCard) : Erro("a reserva do card " + doCard + " foi perdida"), chave(std::move(doCard)) {}

    std::string chave;
};

// The reservation comment: "Card reservado pelo zentrivo na máquina <host>, agente <holder> até
// dd/MM HH:mm. " + the marker "[ztv-reserva maquina=<owner> ate=<expiry in ISO 8601, local
// offset>]". Times are read in `fuso`.
std::string texto(const DonoDaReserva& dono, Instante ate, const Fuso& fuso = Fuso::local());

// Whether a text holds a marker anywhere.
bool eReserva(std::string_view texto);

// Every readable reservation of the comments (a comment whose whole body, outer blanks aside, is
// a reservation comment as `texto` writes it, whatever host and time it names; a numeric comment
// id; a readable expiry not beyond the horizon of `referencia` when given), by comment id as a
// number, ascending. A comment that quotes a reservation among other words holds nothing.
std::vector<Viva> reservas(const std::vector<Comentario>& comentarios, std::optional<Instante> referencia);

// The live ones (expiry + grace later than `referencia`), same order; the first holds the card.
std::vector<Viva> ativas(const std::vector<Comentario>& comentarios, Instante referencia);

// The owner of the first live reservation.
std::optional<std::string> dono(const std::vector<Comentario>& comentarios, Instante referencia);

// The time liveness is judged by: the earlier of the caller's clock and Jira's (as of its
// latest answer), so a machine whose clock runs ahead of Jira's cannot expire others early.
Instante referencia(Instante agora, std::optional<Instante> servidor);

// The owner of the card's first live reservation, read from Jira now. Jira failures pass on.
std::optional<std::string> donoAtual(OperacoesDoJira& jira, const std::string& chave, Instante agora);

// Throws Perdida unless `dono` holds the card now. Jira failures pass on.
void conferir(OperacoesDoJira& jira, const std::string& chave, const DonoDaReserva& dono, Instante agora);

// Tries to reserve the card for `validadeMin` minutes: deletes the owner's stale markers; a
// live reservation answers without writing (true when it is the owner's); otherwise writes a
// marker, waits `espera` on `relogio` (a stop ends the wait early, and the check still runs),
// reads again and keeps the marker only when it is the first live one. True when the owner
// holds the card afterwards. Jira failures pass on.
bool reservar(OperacoesDoJira& jira, const std::string& chave, const DonoDaReserva& dono, std::int64_t validadeMin,
              Instante agora, std::chrono::milliseconds espera, Relogio& relogio, std::stop_token parar = {});

// Deletes every reservation comment of the owner on the card (live, expired or beyond the
// horizon); others' are never touched. A failed read passes on; failed deletions are ignored.
void liberar(OperacoesDoJira& jira, const std::string& chave, const DonoDaReserva& dono);

}  // namespace Reserva

}  // namespace zentrivo

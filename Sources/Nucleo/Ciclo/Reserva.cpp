/*
 * Builds a lock on Jira cards out of comments alone. A claimant writes a marker, waits, and reads
 * the comments again; the live marker with the lowest comment id wins, so claimants that see the
 * same comments agree without talking to each other, and a loser deletes its own. `reservas`
 * parses and orders the markers, `ativas` drops the expired ones, and the ownership questions
 * build on the first that remains. Nothing is remembered between calls, so a holder has to ask
 * again whenever it must be sure of its hold.
 */
#include "Nucleo/Ciclo/Reserva.hpp"

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>

namespace zentrivo {

namespace {

// Matches a marker anywhere in a text, so `eReserva` also says yes to a comment that merely quotes
// one, which `reservas` ignores.
const Regex& marcador() {
    static const Regex padrao(R"(\[ztv-reserva maquina=(?<dono>\S+) ate=(?<ate>\S+)\])");
    return padrao;
}

// The whole body of a reservation comment as `texto` writes it (the host name for people on one
// line). A person's comment that quotes one and adds words is not a reservation: it is never
// counted as a hold and never deleted.
const Regex& comentarioDeReserva() {
    // Has to stay in step with `texto`: if the wording changed there alone, new reservation
    // comments would no longer be recognised, and so neither hold a card nor be deleted.
    static const Regex padrao(R"(\ACard reservado pelo zentrivo na máquina .+ até [0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}\. )"
                              R"(\[ztv-reserva maquina=(?<dono>\S+) ate=(?<ate>\S+)\]\z)");
    return padrao;
}

// Markers end the owner at white space and use "/" before the holder, so neither may remain in the
// host name: "Sala 2/[A]" becomes "Sala-2--A-".
std::string limpoParaMarcador(std::string_view nome) {
    std::string r;
    const auto* s = reinterpret_cast<const std::uint8_t*>(nome.data());
    const auto n = static_cast<std::int32_t>(nome.size());
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t inicio = i;
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        // Ill-formed UTF-8 gives a negative code point, and `i` has already moved past it, so the
        // loop still ends.
        if (c < 0) {
            r += '-';
            continue;
        }
        if (Texto::ehEspaco(static_cast<char32_t>(c)) || c == '/' || c == '[' || c == ']') {
            r += '-';
            continue;
        }
        const auto tipo = u_charType(c);
        if (tipo == U_CONTROL_CHAR || tipo == U_FORMAT_CHAR) continue;
        r.append(nome.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(i - inicio)));
    }
    return r;
}

// Skips separators and lowers letters: with n = 8, "12AB-cd34-ef" gives "12abcd34". A text with
// fewer hex digits gives a shorter result.
std::string primeirosHex(std::string_view instancia, std::size_t n) {
    std::string r;
    for (char c : instancia) {
        if (r.size() == n) break;
        if (c >= '0' && c <= '9') r += c;
        else if (c >= 'a' && c <= 'f') r += c;
        else if (c >= 'A' && c <= 'F') r += static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

// Reads the card's newest comments and the reference time that goes with that answer.
std::pair<std::vector<Comentario>, Instante> ler(OperacoesDoJira& jira, const std::string& chave, Instante agora) {
    // The comments are read before the server time is asked for, so that the time belongs to this
    // answer.
    auto comentarios = jira.comentarios(chave, Reserva::janela);
    return {std::move(comentarios), Reserva::referencia(agora, jira.horaDoServidor())};
}

std::vector<Reserva::Viva> doDono(std::vector<Reserva::Viva> reservas, const std::string& dono) {
    std::erase_if(reservas, [&](const Reserva::Viva& r) { return r.dono != dono; });
    return reservas;
}

// Deletes each comment in turn; a failure is dropped and the next one is tried.
void apagar(OperacoesDoJira& jira, const std::string& chave, const std::vector<Reserva::Viva>& reservas) {
    for (const auto& r : reservas) {
        try {
            jira.apagarComentario(chave, r.id);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace

DonoDaReserva DonoDaReserva::de(std::string_view maquina, std::string_view instancia, std::string_view titular) {
    return DonoDaReserva{
        .maquina = std::string(maquina),
        .marca = limpoParaMarcador(maquina) + "~" + primeirosHex(instancia, 8),
        .titular = std::string(titular),
    };
}

namespace Reserva {

std::string texto(const DonoDaReserva& dono, Instante ate, const Fuso& fuso) {
    using namespace std::chrono;
    // Rounds down to the minute: an expiry at 14:05:59 is shown as 14:05. The marker's own expiry
    // is written separately from `ate`, and that is the one read back.
    const auto local = floor<minutes>(fuso.horaLocal(ate));
    const year_month_day dia{floor<days>(local)};
    const hh_mm_ss hora{local - floor<days>(local)};
    char quando[32];
    std::snprintf(quando, sizeof quando, "%02u/%02u %02d:%02d", static_cast<unsigned>(dia.day()), static_cast<unsigned>(dia.month()),
                  static_cast<int>(hora.hours().count()), static_cast<int>(hora.minutes().count()));
    const std::string quem = dono.titular.empty() ? dono.maquina : dono.maquina + ", agente " + dono.titular;
    return "Card reservado pelo zentrivo na máquina " + quem + " até " + quando + ". [ztv-reserva maquina=" + dono.texto() +
           " ate=" + Iso8601::textoLocal(ate, fuso) + "]";
}

bool eReserva(std::string_view texto) { return marcador().encontra(texto); }

std::vector<Viva> reservas(const std::vector<Comentario>& comentarios, std::optional<Instante> referencia) {
    std::vector<std::pair<std::int64_t, Viva>> lidas;
    for (const Comentario& c : comentarios) {
        const auto achado = comentarioDeReserva().primeiro(Texto::aparado(c.texto));
        if (!achado) continue;
        // Order needs the id as a number: as text, "1000" would sort before "999" and the later
        // marker would win.
        const auto numero = Texto::inteiroComSinal(c.id);
        if (!numero) continue;
        // Group 1 is the owner and group 2 the expiry; neither is optional in the pattern, so both
        // are set on a match.
        const auto ate = Iso8601::ler(*achado->grupos.at(2));
        if (!ate) continue;
        // Callers that clean up pass no reference, to find their markers beyond the horizon too.
        // The horizon is 24 hours, so a marker written for much more than 1440 minutes would not
        // count as a hold.
        if (referencia && *ate > *referencia + horizonte) continue;
        lidas.push_back({*numero, Viva{.id = c.id, .dono = *achado->grupos.at(1), .ate = *ate}});
    }
    std::stable_sort(lidas.begin(), lidas.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Viva> r;
    for (auto& [numero, viva] : lidas) r.push_back(std::move(viva));
    return r;
}

std::vector<Viva> ativas(const std::vector<Comentario>& comentarios, Instante referencia) {
    auto r = reservas(comentarios, referencia);
    // With the 300 s grace, an expiry of 10:00:00 is live at 10:04:59 and gone at 10:05:00.
    std::erase_if(r, [&](const Viva& v) { return v.ate + tolerancia <= referencia; });
    return r;
}

std::optional<std::string> dono(const std::vector<Comentario>& comentarios, Instante referencia) {
    const auto vivas = ativas(comentarios, referencia);
    if (vivas.empty()) return std::nullopt;
    return vivas.front().dono;
}

// With this clock at 10:07 and Jira's at 10:01, liveness is judged at 10:01, and a marker that
// expired at 10:00 still holds within its grace.
Instante referencia(Instante agora, std::optional<Instante> servidor) { return servidor ? std::min(agora, *servidor) : agora; }

std::optional<std::string> donoAtual(OperacoesDoJira& jira, const std::string& chave, Instante agora) {
    const auto [comentarios, ref] = ler(jira, chave, agora);
    return dono(comentarios, ref);
}

void conferir(OperacoesDoJira& jira, const std::string& chave, const DonoDaReserva& quem, Instante agora) {
    // An empty owner differs from every text, so a card nobody holds throws as well.
    if (donoAtual(jira, chave, agora) != quem.texto()) throw Perdida(chave);
}

bool reservar(OperacoesDoJira& jira, const std::string& chave, const DonoDaReserva& quem, std::int64_t validadeMin, Instante agora,
              std::chrono::milliseconds espera, Relogio& relogio, std::stop_token parar) {
    const std::string eu = quem.texto();
    const auto [comentarios, ref] = ler(jira, chave, agora);
    const auto vivas = ativas(comentarios, ref);

    // Our markers that no longer count (expired, or beyond the horizon) go in every case.
    auto velhas = doDono(reservas(comentarios, std::nullopt), eu);
    // What remains is the owner's markers that are not live; a live one is kept because it decides
    // the answer below.
    std::erase_if(velhas, [&](const Viva& v) { return std::find(vivas.begin(), vivas.end(), v) != vivas.end(); });
    apagar(jira, chave, velhas);

    // A live reservation already decides: nothing is written, nothing is extended.
    if (!vivas.empty()) return vivas.front().dono == eu;

    // The expiry counts from the reference time, so a clock running ahead of Jira's does not
    // lengthen the hold.
    const std::string id = jira.comentar(chave, texto(quem, ref + std::chrono::minutes{validadeMin}));
    // Other writers' comments become visible within the wait; an interrupted wait still checks.
    relogio.esperar(espera, parar);
    const auto [depois, ref2] = ler(jira, chave, agora);
    const auto vivasDepois = ativas(depois, ref2);
    // Compares comment ids, not owners. If ours is 1205 and another machine's live 1203 has
    // appeared, 1203 comes first and we lose; a marker of ours missing from the answer loses too.
    if (!vivasDepois.empty() && vivasDepois.front().id == id) return true;
    // `apagar` uses only the id, so the other fields stay empty.
    apagar(jira, chave, {Viva{.id = id}});
    return false;
}

void liberar(OperacoesDoJira& jira, const std::string& chave, const DonoDaReserva& quem) {
    // Searches only the newest `janela` comments; an older marker stays on the card, where the
    // other reads here do not reach it either.
    const auto comentarios = jira.comentarios(chave, janela);
    apagar(jira, chave, doDono(reservas(comentarios, std::nullopt), quem.texto()));
}

}  // namespace Reserva

}  // namespace zentrivo

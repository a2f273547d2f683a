/*
 * Picks the next card for an agent slot and runs one stage's work on it. `proximo` filters the
 * searched cards by queue, then settles role, hold within the process, acceptance and Jira
 * reservation in that order, so that local checks spare Jira requests, and reads the card again
 * once it is reserved. `revisar` and `desenvolver` supply the queue, the role rule and the
 * acceptance test, and run the work under `ocupando`. A card passed over after its reservation is
 * released first; a returned one is still reserved.
 */
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/Analise.hpp"
#include "Nucleo/Ciclo/DonosEmUso.hpp"
#include "Nucleo/Ciclo/Fronteira.hpp"
#include "Nucleo/Ciclo/Revisao.hpp"

#include <set>

namespace zentrivo {

namespace {

// The text a card parked for failing three times in a row gets; always says 3.
constexpr std::string_view parouDeFalhar =
    "O agente falhou 3 vezes seguidas neste card. Veja o log da máquina e responda quando o card puder voltar à fila.";

// `parouDeFalhar` spells out the same number, so the two change together.
constexpr std::int64_t limiteDeFalhas = 3;

// The role a slot of `ferramenta` takes: a codex slot keeps it only when its roles allow it.
std::optional<Papel> permitido(Papel papel, Ferramenta ferramenta, const RegrasDoCiclo& regras) {
    if (ferramenta == Ferramenta::codex && !regras.papeisDoCodex.contains(papel)) return std::nullopt;
    return papel;
}

}  // namespace

std::optional<AgenteDoCiclo::Escolhido> AgenteDoCiclo::proximo(std::string_view etapa, std::string_view espera,
                                                               const PapelDe& papelDe, const Aceita& aceita,
                                                               std::stop_token parar) {
    const RegrasDoCiclo& regras = contexto_.regras;
    OperacoesDoJira& jira = *contexto_.jira;
    const std::string status = contexto_.fila(espera, etapa);

    // Both sides of the type comparison need the same normalisation; raw names in this set could
    // miss cards spelled differently.
    std::set<std::string> tiposFora;
    for (const std::string& tipo : regras.tiposForaDaFila) tiposFora.insert(Texto::normalizadoParaComparar(tipo));

    std::vector<CardDoJira> candidatos;
    for (CardDoJira& card : jira.buscar(std::nullopt, 500)) {
        if (!Analise::igual(card.status.value_or(""), status)) continue;
        if (tiposFora.contains(Texto::normalizadoParaComparar(card.tipo.value_or("")))) continue;
        // Cards of owned areas are reviewed and tested here, never developed.
        if (etapa != "teste" && card.areaComDono(regras.areasComDono)) continue;
        candidatos.push_back(std::move(card));
    }

    for (const CardDoJira& candidato : candidatos) {
        const std::string& chave = candidato.chave;
        const std::optional<Papel> papel = papelDe(candidato);
        if (!papel) continue;
        // Another slot of this machine is on the card: no Jira request for it here.
        auto posse = DonosEmUso::doProcesso().tomarCard(dono_.marca, chave);
        // `posse` ends with this turn of the loop at each `continue` below; on success it moves
        // into the result and lasts as long as the caller keeps that.
        if (!posse) continue;
        if (!aceita(candidato)) continue;
        // No `soltar` on this path: `reservar` has already tried to delete the marker it wrote
        // when it lost.
        if (!Reserva::reservar(jira, chave, dono_, regras.validadeReservaMin, contexto_.agora(), regras.esperaDaReserva,
                               *contexto_.relogio, parar)) {
            registrar("reserva", {{"chave", chave}, {"resultado", "de_outra_maquina"}});
            continue;
        }
        // Not holding a card nobody works on for the reservation's whole validity.
        const auto soltarAoFalhar = [&]() noexcept { soltar(chave); };

        // The search result may be old by now, so the checks below use a fresh copy. A failed read
        // releases the card and ends the whole search, since the exception passes on.
        CardCompleto fresco = Fronteira::desfazendoSeFalhar([&] { return jira.card(chave); }, soltarAoFalhar);
        if (!Analise::igual(fresco.card.status.value_or(""), status)) {
            soltar(chave);
            registrar("reserva", {{"chave", chave}, {"resultado", "saiu_da_fila"}});
            continue;
        }
        // An owner that cannot be read counts as lost, not as a failure.
        const bool meu =
            Fronteira::ou(false, [&] { return Reserva::donoAtual(jira, chave, contexto_.agora()) == dono_.texto(); });
        if (!meu) {
            soltar(chave);
            registrar("reserva", {{"chave", chave}, {"resultado", "perdida"}});
            continue;
        }

        // Failures count per role: three as developer do not park the card for a reviewer. A count
        // of 2 still goes on to work, 3 parks the card.
        if (contexto_.estado->card(chave).falhasDe(*papel) >= limiteDeFalhas) {
            Fronteira::desfazendoSeFalhar([&] { pendencia(fresco, std::string(parouDeFalhar)); }, soltarAoFalhar);
            // Zeroed only after the parking went through. If `pendencia` throws, the count stays
            // at 3 and a later pass parks again; without the reset, a card put back in the queue
            // would be parked at once.
            contexto_.estado->atualizar(chave, [&](EstadoDoCiclo::DoCard& doCard) { doCard.contar(*papel, 0); });
            soltar(chave);
            continue;
        }
        return Escolhido{.card = std::move(fresco), .papel = *papel, .posse = std::move(posse)};
    }
    return std::nullopt;
}

std::optional<ResultadoDaOlhada> AgenteDoCiclo::revisar(std::stop_token parar) {
    const RegrasDoCiclo& regras = contexto_.regras;
    const auto papelDe = [&](const CardDoJira& card) {
        // An empty role skips this card only; the search goes on to the next one.
        return permitido(Analise::eUX(card, regras) ? Papel::revisorUX : Papel::revisor, ferramenta_, regras);
    };
    // A tool never reviews the work it did itself.
    const auto aceita = [&](const CardDoJira& card) {
        return Revisao::autor(contexto_.jira->comentarios(card.chave, Reserva::janela)) != ferramenta_;
    };
    auto escolhido = proximo("teste", "pronto_teste", papelDe, aceita, parar);
    if (!escolhido) return std::nullopt;
    const CardCompleto& card = escolhido->card;
    // The role was settled on the card as the search returned it, so a label changed since then
    // does not switch the kind of work.
    const bool tela = escolhido->papel == Papel::revisorUX;
    // `card` refers into `escolhido`, so the work has to finish before this function returns.
    return ocupando(card, "teste", [&] { return tela ? revisarTela(card, parar) : revisar(card, parar); });
}

std::optional<ResultadoDaOlhada> AgenteDoCiclo::desenvolver(std::stop_token parar) {
    const RegrasDoCiclo& regras = contexto_.regras;
    const auto papelDe = [&](const CardDoJira& card) {
        return permitido(Analise::eUX(card, regras) ? Papel::ux : Papel::dev, ferramenta_, regras);
    };
    // Accepts every candidate: with stage "dev", `proximo` has already left out the cards of owned
    // areas.
    auto escolhido = proximo("dev", "pronto_dev", papelDe, [](const CardDoJira&) { return true; }, parar);
    if (!escolhido) return std::nullopt;
    const CardCompleto& card = escolhido->card;
    const bool tela = escolhido->papel == Papel::ux;
    return ocupando(card, "dev", [&] { return tela ? montarTela(card, parar) : desenvolver(card, parar); });
}

}  // namespace zentrivo

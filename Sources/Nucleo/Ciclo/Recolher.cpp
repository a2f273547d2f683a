#include "Nucleo/Ciclo/Ciclo.hpp"

#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"
#include "Nucleo/Ciclo/Analise.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Ciclo/Fronteira.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace zentrivo {

namespace {

constexpr int limiteDaBusca = 500;

// One pass: the working stage whose cards may be stranded, and where they wait for work.
struct Passo {
    std::string_view trabalho;
    std::string_view destino;
    bool semAreasComDono;  // cards of owned areas stay (development only)
};

constexpr std::array<Passo, 2> passos{Passo{"dev", "pronto_dev", true}, Passo{"teste", "pronto_teste", false}};

// The keys of the searched cards in `status` that no live reservation holds now, in search order.
std::vector<std::string> semDono(const ContextoDoCiclo& contexto, const std::string& status, const Passo& passo,
                                 const std::set<std::string>& tiposExcluidos) {
    OperacoesDoJira& jira = *contexto.jira;
    std::vector<std::string> chaves;
    for (const CardDoJira& card : jira.buscar(std::nullopt, limiteDaBusca)) {
        if (!Analise::igual(card.status.value_or(""), status)) continue;
        if (tiposExcluidos.contains(Texto::normalizadoParaComparar(card.tipo.value_or("")))) continue;
        if (passo.semAreasComDono && card.areaComDono(contexto.regras.areasComDono)) continue;
        const Instante agora = contexto.agora();
        const auto comentarios = jira.comentarios(card.chave, Reserva::janela);
        if (Reserva::ativas(comentarios, Reserva::referencia(agora, jira.horaDoServidor())).empty()) {
            chaves.push_back(card.chave);
        }
    }
    return chaves;
}

}  // namespace

std::vector<std::string> Ciclo::recolher(std::stop_token parar) noexcept {
    std::vector<std::string> movidos;
    const ContextoDoCiclo& contexto = *contexto_;
    const RegrasDoCiclo& regras = contexto.regras;
    std::set<std::string> tiposExcluidos;
    const bool lidos = Fronteira::semFalhar([&] {
        for (const std::string& tipo : regras.tiposForaDaFila) tiposExcluidos.insert(Texto::normalizadoParaComparar(tipo));
    });
    if (!lidos) return movidos;

    // One step; false when a teardown cut it short.
    const auto recolherPasso = [&](const Passo& passo) {
        const std::string destino = contexto.fila(passo.destino, passo.trabalho);
        const auto trabalho = regras.status.find(std::string(passo.trabalho));
        if (trabalho == regras.status.end() || Analise::igual(trabalho->second, destino)) return true;

        const auto primeira = semDono(contexto, trabalho->second, passo, tiposExcluidos);
        if (primeira.empty()) return true;
        // Another machine that has just taken a card shows its marker within the wait. A
        // teardown that cuts the wait short moves nothing: the second look would prove nothing.
        if (!contexto.relogio->esperar(regras.esperaDaReserva, parar)) return false;
        for (const std::string& chave : semDono(contexto, trabalho->second, passo, tiposExcluidos)) {
            if (std::find(primeira.begin(), primeira.end(), chave) == primeira.end()) continue;
            // A card that does not move is found again by a later recovery.
            if (!Fronteira::semFalhar([&] { contexto.jira->mover(chave, destino); })) continue;
            registrar("devolvido_a_fila", {{"chave", chave}, {"status", destino}});
            movidos.push_back(chave);
        }
        return true;
    };
    for (const Passo& passo : passos) {
        const bool seguir = Fronteira::daEtapa(
            contexto, "recolher", [&] { return recolherPasso(passo); }, [](const std::string&) { return true; });
        if (!seguir) return movidos;
    }
    return movidos;
}

}  // namespace zentrivo

/*
 * Has the Dev Geral agent work on a card in the card's own branch and delivers the result: work
 * committed, branch pushed, card moved to the test status. desenvolver checks the agent's claim
 * against git before pushing, and falhaDoDev is the shared exit for failures found after the run.
 * Comment and chat come last, so people are not told of work that is not yet on the remote.
 * falhasDev in the card's record grows with failures and returns to zero on delivery.
 */
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/Analise.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Fronteira.hpp"
#include "Nucleo/Ciclo/Marcas.hpp"
#include "Nucleo/Ciclo/Revisao.hpp"
#include "Nucleo/Git/ErroGit.hpp"
#include "Nucleo/Jira/ErroDoJira.hpp"
#include "Nucleo/Teams/Mensagens.hpp"

namespace zentrivo {

namespace {

constexpr std::string_view naoCommitou = "o agente disse que concluiu, mas não deixou tudo em commit";

}  // namespace

ResultadoDaOlhada AgenteDoCiclo::desenvolver(const CardCompleto& card, std::stop_token parar) {
    const std::string& chave = card.card.chave;
    const RegrasDoCiclo& regras = contexto_.regras;
    const Git& git = contexto_.git;

    const auto [pasta, branch] = git.pastaDoCard(chave, card.card.titulo);
    nlohmann::json variaveis = {{"BRANCH", branch}, {"AREAS_COM_DONO", Revisao::areas(regras.areasComDono)}};
    // No validator is passed here, unlike in the analysis, so the fields of the answer are checked
    // below as they are used.
    const Rodada rodada = rodarAgente(Papel::dev, "dev-geral.md", std::move(variaveis), card, pasta, {}, parar);
    if (rodada.caso == Rodada::Caso::falhou) {
        contexto_.estado->atualizar(chave, [](EstadoDoCiclo::DoCard& doCard) { doCard.falhasDev += 1; });
        return ResultadoDaOlhada::card(chave, "falhou");
    }
    // The run has paused the tool; the card is not to blame.
    if (rodada.caso == Rodada::Caso::limite) return ResultadoDaOlhada::card(chave, "falhou");

    const nlohmann::json& resposta = rodada.resposta;
    // A missing "resultado" takes this path too. Stopping is not counted in falhasDev here: the
    // card is parked with the agent's reason for people to answer.
    if (Json::texto(resposta, "resultado") != "concluido") {
        std::string motivo = Json::texto(resposta, "motivo").value_or("");
        if (motivo.empty()) motivo = "O agente parou sem informar o motivo.";
        pendencia(card, motivo);
        return ResultadoDaOlhada::card(chave, "pendencia");
    }
    const std::string resumo = Revisao::texto(Json::campo(resposta, "resumo"));

    bool pendente = git.haAlteracoesPendentes(pasta);
    // Codex is told not to commit: its work is committed here.
    if (ferramenta_ == Ferramenta::codex) {
        if (pendente) {
            // The cut applies to the text alone: with the key ABC-12, the prefix "ABC-12: " adds 8
            // to the 72.
            const std::string mensagem = Texto::primeiros(Texto::colapsado(resumo.empty() ? card.card.titulo : resumo), 72);
            git.commitarTudo(pasta, chave + ": " + mensagem);
        }
        // Read again, not assumed: anything the commit left out must still stop the delivery.
        pendente = git.haAlteracoesPendentes(pasta);
    }
    const std::int64_t aFrente = git.commitsAFrente(pasta);
    // Both conditions are needed. No pending changes and no commit ahead means nothing was done;
    // commits beside pending changes mean that part of the work would stay behind.
    if (pendente || aFrente == 0) return falhaDoDev(chave, std::string(naoCommitou));

    try {
        // Confirmed right before the push, so that a slot that has lost the card does not send its
        // branch.
        Reserva::conferir(*contexto_.jira, chave, dono_, contexto_.agora());
        git.enviar(branch, pasta);
        // The run may have outlasted the reservation: a loss now leaves the pushed branch alone.
        Reserva::conferir(*contexto_.jira, chave, dono_, contexto_.agora());
        contexto_.jira->mover(chave, contexto_.fila("pronto_teste", "teste"));
    } catch (const ErroGit& falha) {
        return falhaDoDev(chave, "entrega: " + comDica(falha));
    } catch (const ErroDoJira& falha) {
        return falhaDoDev(chave, "entrega: " + comDica(falha));
    }

    // Reached only after the move, so a failed push or move does not wipe the count.
    contexto_.estado->atualizar(chave, [](EstadoDoCiclo::DoCard& doCard) { doCard.falhasDev = 0; });

    const std::string ferramenta(zentrivo::nome(ferramenta_));
    // Delivered without the comment; the review then finds no executor marker.
    comentarSemFalhar(chave, "Desenvolvido pelo agente Dev Geral no " + ferramenta + " (máquina " + regras.maquina + "). " +
                                 marcaDoExecutor(ferramenta_) + "\n\n" + neutralizarMarcas(resumo) +
                                 "\n\nBranch: " + neutralizarMarcas(branch));

    if (contexto_.chat) {
        Mensagens::PartesDoCartao partes;
        // With an empty resumo the text would begin with a line break; trimming leaves just the
        // agent's line.
        partes.feito = Texto::aparado(resumo + "\nAgente Dev Geral no " + ferramenta + ", máquina " + regras.maquina + ".");
        if (std::string testes = Revisao::texto(Json::campo(resposta, "testes")); !testes.empty()) partes.testes = testes;
        partes.pr = "Branch " + branch;
        partes.falta = "Nada: segue para o Revisor e Teste.";
        partes.jira = contexto_.link(chave);
        contexto_.chat->avisar("desenvolvimento", Mensagens::cartao(card.card, "desenvolvido", partes));
    }
    return ResultadoDaOlhada::card(chave, "desenvolvido");
}

// Logs, counts and answers "falhou" for a run that ended but could not be delivered. It is called
// from catch blocks, so an error while updating the count is swallowed and does not take the place
// of the first failure.
ResultadoDaOlhada AgenteDoCiclo::falhaDoDev(const std::string& chave, const std::string& falha) noexcept {
    registrar("erro", {{"onde", "dev"}, {"chave", chave}, {"mensagem", falha}});
    // The count is bookkeeping; the failure stands.
    Fronteira::semFalhar(
        [&] { contexto_.estado->atualizar(chave, [](EstadoDoCiclo::DoCard& doCard) { doCard.falhasDev += 1; }); });
    return ResultadoDaOlhada::card(chave, "falhou");
}

}  // namespace zentrivo

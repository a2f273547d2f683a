/*
 * Builds a screen with the UX agent and has a reviewing agent check it, for cards whose result is
 * a Figma link and not a branch. Both steps give the agent a read folder of their own slot at the
 * newest base, and the code here neither pushes nor merges. montarTela ends by moving the card to
 * the test status; revisarTela moves an approved one to "validacao", where people decide. Both
 * moves come after Reserva::conferir and before the comment and the chat message, so these
 * describe a status the card already has.
 */
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/Analise.hpp"
#include "Nucleo/Ciclo/Marcas.hpp"
#include "Nucleo/Ciclo/Revisao.hpp"
#include "Nucleo/Registros/Respostas.hpp"
#include "Nucleo/Teams/Mensagens.hpp"

namespace zentrivo {

namespace {

// The parking reason of an approved screen that cannot reach the validation status.
std::string semValidacao(std::string_view status) {
    return "A tela foi aprovada pelo Revisor e Teste, mas o Jira não aceitou o status \"" + std::string(status) +
           "\". Crie esse status no quadro do projeto e responda para o card voltar.";
}

// The slot's own read folder `nome`, at the newest base branch of the remote.
std::filesystem::path naBaseAtual(const Git& git, const std::string& nome, const DonoDaReserva& dono) {
    // The order matters: a folder taken before the fetch could be set at an older base.
    git.buscar();
    return git.pastaDeLeitura(Git::pastaDoAgente(nome, dono.texto()));
}

}  // namespace

// Runs the UX agent and delivers its screen. No answer gives "falhou" with no move made here; an
// answer other than "concluido" parks the card with the agent's reason. There is no git check of
// the claim as in desenvolver, because the work lies outside the repository.
ResultadoDaOlhada AgenteDoCiclo::montarTela(const CardCompleto& card, std::stop_token parar) {
    const std::string& chave = card.card.chave;
    const RegrasDoCiclo& regras = contexto_.regras;

    const auto pasta = naBaseAtual(contexto_.git, "ux-main", dono_);
    const auto resposta = rodada(Papel::ux, "ux.md", nlohmann::json::object(), card, pasta, parar);
    if (!resposta) return ResultadoDaOlhada::card(chave, "falhou");

    if (Json::texto(*resposta, "resultado") != "concluido") {
        std::string motivo = Revisao::texto(Json::campo(*resposta, "motivo"));
        if (motivo.empty()) motivo = "O agente parou sem informar o motivo.";
        pendencia(card, motivo);
        return ResultadoDaOlhada::card(chave, "pendencia");
    }

    // The run may have outlasted the reservation, so it is confirmed before the status changes.
    Reserva::conferir(*contexto_.jira, chave, dono_, contexto_.agora());
    contexto_.jira->mover(chave, contexto_.fila("pronto_teste", "teste"));

    const std::string resumo = Revisao::texto(Json::campo(*resposta, "resumo"));
    // The agent's own text: it enters the comment with markers neutralised, and the chat's figma
    // field only if it passes the host check below.
    const std::string link = Revisao::texto(Json::campo(*resposta, "link_figma"));
    const std::string ferramenta(zentrivo::nome(ferramenta_));
    // The screen is delivered without the comment.
    comentarSemFalhar(chave, "Tela montada pelo agente UX no " + ferramenta + " (máquina " + regras.maquina + "). " +
                                 marcaDoExecutor(ferramenta_) + "\n\n" + neutralizarMarcas(resumo) +
                                 "\n\nFigma: " + neutralizarMarcas(link));

    if (contexto_.chat) {
        Mensagens::PartesDoCartao partes;
        partes.feito =
            Texto::aparado(resumo + "\nTela montada pelo agente UX no " + ferramenta + ", máquina " + regras.maquina + ".");
        partes.falta = "Nada: segue para o Revisor e Teste conferir a tela.";
        partes.jira = contexto_.link(chave);
        // Only a link on Figma's own host is offered to people as the design.
        if (Revisao::linkDoFigmaConfiavel(link)) partes.figma = link;
        contexto_.chat->avisar("desenvolvimento", Mensagens::cartao(card.card, "desenvolvido", partes));
    }
    return ResultadoDaOlhada::card(chave, "tela_entregue");
}

// Sorts the verdict three ways: "bloqueado" parks the card, "aprovado" sends it to validation, and
// anything else, a missing verdict included, goes to reprovar with its count of earlier
// rejections.
ResultadoDaOlhada AgenteDoCiclo::revisarTela(const CardCompleto& card, std::stop_token parar) {
    const std::string& chave = card.card.chave;
    const RegrasDoCiclo& regras = contexto_.regras;

    const auto pasta = naBaseAtual(contexto_.git, "revisao-ux", dono_);
    const auto resposta = rodada(Papel::revisorUX, "revisor-ux.md", nlohmann::json::object(), card, pasta, parar);
    if (!resposta) return ResultadoDaOlhada::card(chave, "falhou");

    const std::string resumo = Revisao::texto(Json::campo(*resposta, "resumo"));
    const std::vector<std::string> achados = Revisao::lista(Json::campo(*resposta, "achados"));
    const std::optional<std::string> veredito = Json::texto(*resposta, "veredito");

    // Blocked means the screen could not be checked, not that it was found wanting. Handling it
    // ahead of reprovar keeps it from counting toward maxRevisoes and from sending the card back
    // for rework.
    if (veredito == "bloqueado") {
        std::string motivo;
        // {"a", "b"} gives "a; b". The fallbacks go from findings to summary to a fixed text, so
        // the parking reason is not left without a cause.
        for (const std::string& achado : achados) motivo += (motivo.empty() ? "" : "; ") + achado;
        if (motivo.empty()) motivo = resumo;
        if (motivo.empty()) motivo = "motivo não informado";
        pendencia(card, "O Revisor e Teste não conseguiu conferir a tela: " + motivo);
        return ResultadoDaOlhada::card(chave, "pendencia");
    }
    if (veredito != "aprovado") return reprovar(card, resumo, achados);

    Reserva::conferir(*contexto_.jira, chave, dono_, contexto_.agora());
    // Unlike a missing "feito" in the branch review, a missing "validacao" does not throw: the
    // screen is already approved, so the card is parked and the key itself is named as the status
    // to create.
    const auto validacao = regras.status.find("validacao");
    if (validacao == regras.status.end()) {
        pendencia(card, semValidacao("validacao"));
        return ResultadoDaOlhada::card(chave, "pendencia");
    }
    // The configured name may still be unknown to the board. The parking text then quotes that
    // name, not the key.
    try {
        contexto_.jira->mover(chave, validacao->second);
    } catch (const std::exception&) {
        // A board without that status: people are asked to create it.
        pendencia(card, semValidacao(validacao->second));
        return ResultadoDaOlhada::card(chave, "pendencia");
    }

    // Only the agent's summary is neutralised; the closing pedidoDaTela is the program's own
    // constant and goes out intact.
    const std::string ferramenta(zentrivo::nome(ferramenta_));
    // The card waits for validation without the comment.
    comentarSemFalhar(chave, "Tela conferida pelo Revisor e Teste no " + ferramenta + " (máquina " + regras.maquina + ").\n\n" +
                                 neutralizarMarcas(resumo) + "\n\n" + std::string(Respostas::pedidoDaTela));

    // Sent as an authorisation request, because the next step waits for a person's approval.
    if (contexto_.chat) {
        Mensagens::PartesDoCartao partes;
        partes.feito = resumo;
        partes.falta = "Sua aprovação da tela. Aprovada, o card vai para Feito e o card de implementação é criado sozinho.";
        partes.responda = Mensagens::respondaTela(chave);
        partes.jira = contexto_.link(chave);
        // The link comes from the card, not from this agent's answer, and stays unset when the
        // card gives none.
        if (std::string figma = Revisao::linkDoFigma(card); !figma.empty()) partes.figma = std::move(figma);
        contexto_.chat->avisar("autorizacao", Mensagens::cartao(card.card, "tela", partes));
    }
    return ResultadoDaOlhada::card(chave, "tela_revisado");
}

}  // namespace zentrivo

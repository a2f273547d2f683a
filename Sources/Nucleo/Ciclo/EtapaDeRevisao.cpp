/*
 * Has the Revisor e Teste agent judge a card's remote branch, then merges it or sends the card
 * back. revisar pins the commit, runs the agent and, on approval, merges that commit and moves the
 * card to "feito"; another verdict or a failed merge goes to reprovar. reprovar, which the screen
 * review uses as well, keeps no counter: it counts a marker in the card's comments, so the comment
 * it writes is what the next rejection reads. Below the limit the card returns to development; at
 * the limit it is parked.
 */
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Marcas.hpp"
#include "Nucleo/Ciclo/Revisao.hpp"
#include "Nucleo/Teams/Mensagens.hpp"

namespace zentrivo {

ResultadoDaOlhada AgenteDoCiclo::revisar(const CardCompleto& card, std::stop_token parar) {
    const std::string& chave = card.card.chave;
    const RegrasDoCiclo& regras = contexto_.regras;
    const Git& git = contexto_.git;

    // Looked up before the run and the merge: if it were found missing only at the end, the branch
    // would be merged and the card would have no status to go to.
    const auto feito = regras.status.find("feito");
    if (feito == regras.status.end()) throw ErroDoCiclo::semStatus("feito");

    // The fetch comes first, so that a branch pushed from another machine is found.
    git.buscar();
    const std::optional<std::string> branch = git.branchRemota(chave);
    if (!branch) {
        pendencia(card, "O card está em teste, mas não há branch dele no repositório.");
        return ResultadoDaOlhada::card(chave, "pendencia");
    }
    const auto pasta = git.pastaDeLeitura("revisao-" + chave, *branch);
    // What the agent reviews is what gets merged, whatever is pushed meanwhile.
    const std::string revisado = git.cabeca(pasta);

    const auto area = card.card.areaComDono(regras.areasComDono);
    nlohmann::json variaveis = {{"BRANCH", *branch},
                                {"BASE", git.remoto() + "/" + git.base()},
                                {"AREAS_COM_DONO", Revisao::areas(regras.areasComDono)},
                                {"AREA_DO_CARD", area.value_or("nenhuma (card do Dev Geral)")}};
    const auto resposta = rodada(Papel::revisor, "revisor-teste.md", std::move(variaveis), card, pasta, parar);
    if (!resposta) return ResultadoDaOlhada::card(chave, "falhou");

    const std::string resumo = Revisao::texto(Json::campo(*resposta, "resumo"));
    const std::vector<std::string> achados = Revisao::lista(Json::campo(*resposta, "achados"));
    // Only the exact "aprovado" goes on to the merge; a missing or unknown veredito counts as a
    // rejection.
    if (Json::texto(*resposta, "veredito") != "aprovado") return reprovar(card, resumo, achados);

    // Confirmed just before the merge, since the review may have outlasted the reservation, and
    // once more before the move, since merging takes time too.
    Reserva::conferir(*contexto_.jira, chave, dono_, contexto_.agora());
    // A returned text is the reason the merge failed. It goes to reprovar as the only finding, in
    // place of the agent's own list, and so counts as a rejection.
    if (const auto falha = git.unir(*branch, chave, card.card.titulo, revisado)) return reprovar(card, resumo, {*falha});
    Reserva::conferir(*contexto_.jira, chave, dono_, contexto_.agora());
    contexto_.jira->mover(chave, feito->second);

    const std::string testes = Revisao::texto(Json::campo(*resposta, "testes"));
    // The card keeps its new status without the comment.
    comentarSemFalhar(chave, "Aprovado pelo Revisor e Teste no " + std::string(zentrivo::nome(ferramenta_)) + " (máquina " +
                                 regras.maquina + ") e unido à " + git.base() + ".\n\n" + neutralizarMarcas(resumo) +
                                 "\n\nTestes: " + (testes.empty() ? std::string("não informado") : neutralizarMarcas(testes)));
    registrar("uniao", {{"chave", chave}, {"branch", *branch}});

    if (contexto_.chat) {
        Mensagens::PartesDoCartao partes;
        partes.feito = resumo;
        if (!testes.empty()) partes.testes = testes;
        partes.pr = "Branch " + *branch + ", unida à " + git.base();
        partes.jira = contexto_.link(chave);
        contexto_.chat->avisar("merge", Mensagens::cartao(card.card, "concluido", partes));
    }
    return ResultadoDaOlhada::card(chave, "aprovado");
}

ResultadoDaOlhada AgenteDoCiclo::reprovar(const CardCompleto& card, const std::string& resumo,
                                          const std::vector<std::string>& achados) {
    const std::string& chave = card.card.chave;
    const RegrasDoCiclo& regras = contexto_.regras;

    // Counted from the comments as the caller read them, so the present rejection is not among
    // them; hence n + 1 below. Comments are counted, not occurrences: two markers in one comment
    // add one.
    std::int64_t n = 0;
    for (const Comentario& c : card.comentarios) {
        if (c.texto.find(Revisao::marcaReprovacao) != std::string::npos) ++n;
    }
    std::string lista;
    // {"a", "b"} becomes "1. a" and "2. b" on two lines. With no findings the summary takes the
    // place of the list.
    for (std::size_t i = 0; i < achados.size(); ++i) {
        if (i > 0) lista += "\n";
        lista += std::to_string(i + 1) + ". " + achados[i];
    }
    if (achados.empty()) lista = resumo;
    // Agent texts must not read back as the machine's markers (a fake rejection count).
    lista = neutralizarMarcas(lista);

    // With maxRevisoes 3, one earlier marker gives 2 < 3 and another round of development; two
    // give 3 < 3, which is false, and the card is parked as rejected 3 times.
    if (n + 1 < regras.maxRevisoes) {
        Reserva::conferir(*contexto_.jira, chave, dono_, contexto_.agora());
        contexto_.jira->mover(chave, contexto_.fila("pronto_dev", "dev"));
        // The card is back in development without the comment.
        comentarSemFalhar(chave, "Reprovado pelo Revisor e Teste (máquina " + regras.maquina + "). " +
                                     std::string(Revisao::marcaReprovacao) + "\n\n" + neutralizarMarcas(resumo) +
                                     "\n\nAchados a corrigir:\n" + lista);
        return ResultadoDaOlhada::card(chave, "reprovado");
    }
    pendencia(card, "O card foi reprovado " + std::to_string(n + 1) + " vezes pelo Revisor e Teste. Últimos achados:\n" + lista);
    return ResultadoDaOlhada::card(chave, "pendencia");
}

}  // namespace zentrivo

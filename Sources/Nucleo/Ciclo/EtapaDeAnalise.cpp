/*
 * Looks through the open Jira cards for one that needs the Analista, runs the agent on it and
 * publishes the answer as a status move, a comment and a chat request. The first analisar walks
 * the queue and reserves the card; the second runs the agent and records the result;
 * publicarSeDono puts it on the card. The card's record in contexto_.estado links them: an answer
 * is saved there before it is published, so a later call can publish it without another run. A
 * card is reserved before its run or publication and released afterwards, on the normal and on the
 * failing path.
 */
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"

#include "Nucleo/Base/AoSair.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/Analise.hpp"
#include "Nucleo/Ciclo/DonosEmUso.hpp"
#include "Nucleo/Ciclo/Fronteira.hpp"
#include "Nucleo/Ciclo/Marcas.hpp"
#include "Nucleo/Ciclo/Revisao.hpp"
#include "Nucleo/Jira/ErroDoJira.hpp"
#include "Nucleo/Teams/Mensagens.hpp"

namespace zentrivo {

namespace {

// The cap handed to the one Jira search of a look, so "abertos" in the log counts what the search
// returned, not the whole board.
constexpr int limiteDaBusca = 500;
// Bounds only the failure text quoted in a parking reason; the sentences around it come on top.
constexpr std::size_t limiteDaFalha = 300;

bool faltaInformacao(const nlohmann::json& resposta) { return Json::texto(resposta, "decisao") == "falta_informacao"; }

// The separator goes in only once r holds text, so leading empty parts leave no trace: {"", "a",
// "b"} with "," gives "a,b", while {"a", "", "b"} gives "a,,b". An empty list gives an empty
// string.
std::string juntar(const std::vector<std::string>& partes, std::string_view separador) {
    std::string r;
    for (const std::string& parte : partes) {
        if (!r.empty()) r += separador;
        r += parte;
    }
    return r;
}

}  // namespace

// One look at the analysis queue. A call makes at most one agent run: its outcome, even a failed
// one, is returned at once and the remaining cards wait for the next call. Publishing a stored
// answer does not end the loop, so several of those may go out first; nada() means that no card
// led to a run.
ResultadoDaOlhada AgenteDoCiclo::analisar(std::stop_token parar) {
    OperacoesDoJira& jira = *contexto_.jira;
    const RegrasDoCiclo& regras = contexto_.regras;

    const std::vector<CardDoJira> abertos = jira.buscar(std::nullopt, limiteDaBusca);
    std::vector<std::string> elegiveis;
    // The search serves only to pick keys. Each card is read again at its turn, because it may
    // change while earlier ones are handled.
    for (const CardDoJira& card : abertos) {
        if (Analise::classificar(card, regras).first == "elegivel") elegiveis.push_back(card.chave);
    }
    registrar("fila", {{"abertos", std::to_string(abertos.size())}, {"elegiveis", juntar(elegiveis, ",")}});

    // Takes the card's reservation in Jira for this slot. False means another owner has it; that
    // is logged and the caller goes on to the next card.
    const auto reservar = [&](const std::string& chave) {
        const bool meu = Reserva::reservar(jira, chave, dono_, regras.validadeReservaMin, contexto_.agora(),
                                           regras.esperaDaReserva, *contexto_.relogio, parar);
        if (!meu) registrar("reserva", {{"chave", chave}, {"resultado", "de_outra_maquina"}});
        return meu;
    };

    for (const std::string& chave : elegiveis) {
        // Another slot of this machine is on the card: no Jira request for it here.
        const auto posse = DonosEmUso::doProcesso().tomarCard(dono_.marca, chave);
        if (!posse) continue;
        const CardCompleto card = jira.card(chave);
        const nlohmann::json dados = Analise::dadosParaPrompt(card);
        // The fingerprint depends on the prompt data alone: a change to the card that does not
        // alter that data leaves it the same, and the earlier record still applies.
        const std::string marca = Analise::marca(dados);
        const EstadoDoCiclo::DoCard registro = contexto_.estado->card(chave);

        // The record matters only when it is about this same content and nothing was published for
        // it. New content, or a card back in the queue after a publication, goes on to a new run.
        if (registro.marca == marca && !registro.publicada) {
            if (registro.analise) {
                // An answer obtained earlier and not yet on the card: publish it without a run.
                const auto resposta = objeto(*registro.analise);
                if (!resposta || !reservar(chave)) continue;
                // Declared after the reservation is won, so it releases only what this slot holds,
                // also when publicarSeDono throws.
                const AoSair soltando([&]() noexcept { soltar(chave); });
                publicarSeDono(card, *resposta);
                continue;
            }
            // Too many failures on this same content: the card is passed over as long as its data
            // and its record stay so.
            if (registro.falhas >= Analise::maxFalhas) continue;
        }

        if (!reservar(chave)) continue;
        // There are two release paths: the second lambda runs when the work throws, the call after
        // it when the work returns. Without the lambda an exception would leave the card reserved.
        const auto resultado = Fronteira::desfazendoSeFalhar(
            [&]() -> std::optional<ResultadoDaOlhada> {
                // Read again now that the reservation is held, since another machine may have
                // dealt with the card after the search. Returning none means no run was made, so
                // the loop goes on.
                const CardCompleto fresco = jira.card(chave);
                if (Analise::classificar(fresco.card, regras).first != "elegivel") return std::nullopt;
                // The analysis works on the data of the first read, the one the fingerprint is of.
                return analisar(card, dados, marca, parar);
            },
            [&]() noexcept { soltar(chave); });
        soltar(chave);
        if (resultado) return *resultado;
        registrar("reserva", {{"chave", chave}, {"resultado", "saiu_da_fila"}});
    }
    return ResultadoDaOlhada::nada();
}

// Runs the Analista on the given data and turns the outcome into a state change: a valid answer is
// stored under marca and then published, a failure raises the count and may park the card, a limit
// changes nothing. The caller must already hold the reservation, and it is the caller that
// releases it.
ResultadoDaOlhada AgenteDoCiclo::analisar(const CardCompleto& card, const nlohmann::json& dados, const std::string& marca,
                                          std::stop_token parar) {
    const std::string& chave = card.card.chave;
    const RegrasDoCiclo& regras = contexto_.regras;
    const bool ux = Analise::eUX(card.card, regras);

    const Git& git = contexto_.git;
    // The fetch comes before the read folder is taken, so the agent reads the newest base. The
    // owner in the folder name keeps slots out of each other's folder.
    git.buscar();
    const std::filesystem::path pasta = git.pastaDeLeitura(Git::pastaDoAgente("analise-main", dono_.texto()));

    nlohmann::json variaveis = {{"CARD", dados}};
    if (!ux) {
        std::vector<std::string> executores;
        // Without an instalada predicate each tool counts as installed. A UX card skips both lists
        // and sends CARD alone.
        for (Ferramenta f : todasAsFerramentas) {
            if (!contexto_.instalada || contexto_.instalada(f)) executores.emplace_back(rawValue(f));
        }
        variaveis["AREAS_COM_DONO"] = juntar(regras.areasComDono, ", ");
        variaveis["EXECUTORES"] = juntar(executores, ", ");
    }
    const Rodada rodada = rodarAgente(Papel::analista, ux ? "analista-ux.md" : "analista.md", std::move(variaveis), card,
                                      pasta, Analise::valida, parar);

    switch (rodada.caso) {
        case Rodada::Caso::concluida: {
            const nlohmann::json& resposta = rodada.resposta;
            // Saved as unpublished before publishing: if the move to the new status fails, a later
            // look finds the same fingerprint with an answer and only has to publish it. Clearing
            // falhas makes the limit one of consecutive failures.
            contexto_.estado->atualizar(chave, [&](EstadoDoCiclo::DoCard& registro) {
                registro.marca = marca;
                registro.analise = texto(resposta);
                registro.publicada = false;
                registro.falhas = 0;
            });
            registrar("analise", {{"chave", chave},
                                  {"decisao", Json::texto(resposta, "decisao").value_or("")},
                                  {"executor", std::string(rawValue(ferramenta_))},
                                  {"executor_sugerido", Json::texto(resposta, "executor_sugerido").value_or("")}});
            // Sent only when the answer reached the card. It reports the work done, apart from the
            // request to people that publicarSeDono has already sent.
            if (publicarSeDono(card, resposta) && contexto_.chat) {
                const bool falta = faltaInformacao(resposta);
                std::vector<std::string> feito;
                if (std::string resumo = Revisao::texto(Json::campo(resposta, "resumo")); !resumo.empty()) {
                    feito.push_back(std::move(resumo));
                }
                std::string executor;
                if (const auto sugerido = ferramentaDe(Json::texto(resposta, "executor_sugerido").value_or(""))) {
                    executor = zentrivo::nome(*sugerido);
                }
                feito.push_back("Porte: " + Revisao::texto(Json::campo(resposta, "porte")) + ". Execução sugerida: " + executor + ".");
                feito.push_back("Analisado por " + std::string(zentrivo::nome(ferramenta_)) + " na máquina " + regras.maquina + ".");
                Mensagens::PartesDoCartao partes;
                partes.feito = juntar(feito, "\n");
                partes.falta = falta ? "A informação pedida no chat da fila." : "Sua autorização, pedida no chat da fila.";
                contexto_.chat->avisar("analise", Mensagens::cartao(card.card, falta ? "pendencia" : "analisado", partes));
            }
            return ResultadoDaOlhada::card(chave, "analisado");
        }
        case Rodada::Caso::falhou: {
            // A new fingerprint does not reset the count: only a valid answer or parking does.
            std::int64_t falhas = 0;
            // The old answer is dropped as marca changes: kept under the new fingerprint, it would
            // be published as if it were about the present content. falhas is copied out so that
            // the decision below uses the count just stored.
            contexto_.estado->atualizar(chave, [&](EstadoDoCiclo::DoCard& registro) {
                registro.marca = marca;
                registro.analise.reset();
                registro.falhas += 1;
                falhas = registro.falhas;
            });
            // Below the limit the card stays in the queue. Were maxFalhas 3, the first two
            // failures would return here and the third would go on to park the card.
            if (falhas < Analise::maxFalhas) return ResultadoDaOlhada::card(chave, "falhou");
            const std::string motivo = "O Analista falhou " + std::to_string(falhas) +
                                       " vezes seguidas neste card. Última falha: " +
                                       neutralizarMarcas(Texto::primeiros(rodada.mensagem, limiteDaFalha)) + "\n" +
                                       "Responda quando o card puder voltar à fila.";
            // The reset follows pendencia, so it is reached only when parking did not throw.
            // publicada = true then lets a card that people return to the queue be analysed again,
            // even with unchanged data. On a lost reservation or a Jira failure the count keeps
            // the value that led here.
            try {
                pendencia(card, motivo);
                contexto_.estado->atualizar(chave, [](EstadoDoCiclo::DoCard& registro) {
                    registro.falhas = 0;
                    registro.publicada = true;
                });
            } catch (const Reserva::Perdida&) {
                registrar("reserva", {{"chave", chave}, {"resultado", "perdida"}});
            } catch (const ErroDoJira& erro) {
                registrar("erro", {{"onde", "pendencia"}, {"chave", chave}, {"mensagem", comDica(erro)}});
            }
            return ResultadoDaOlhada::card(chave, "falhou");
        }
        case Rodada::Caso::limite:
            break;
    }
    // The run has paused the tool; the card's record stays as it was.
    return ResultadoDaOlhada::card(chave, "aguardando_janela");
}

// Moves the card, comments and asks people, in that order. True means the card was moved; on false
// the record still says unpublished, so a later look can try the stored answer again. The owner is
// read afresh because a run may outlast the reservation.
bool AgenteDoCiclo::publicarSeDono(const CardCompleto& card, const nlohmann::json& resposta) {
    const std::string& chave = card.card.chave;
    OperacoesDoJira& jira = *contexto_.jira;
    const RegrasDoCiclo& regras = contexto_.regras;

    // An owner that cannot be read counts as lost.
    const std::optional<std::string> dono =
        Fronteira::ou(std::optional<std::string>(), [&] { return Reserva::donoAtual(jira, chave, contexto_.agora()); });
    // An empty optional differs from any text, so a missing owner ends here just like a foreign
    // one.
    if (dono != dono_.texto()) {
        registrar("reserva", {{"chave", chave}, {"resultado", "perdida"}});
        return false;
    }

    const bool falta = faltaInformacao(resposta);
    const auto status = regras.status.find(falta ? "pendencia" : "autorizacao");
    // The move decides: until it succeeds no comment is written, so a refusal leaves no text on
    // the card announcing a step that did not happen.
    try {
        jira.mover(chave, status == regras.status.end() ? std::string() : status->second);
    } catch (const ErroDoJira& erro) {
        registrar("erro", {{"onde", "publicacao"}, {"chave", chave}, {"mensagem", comDica(erro)}});
        return false;
    }
    // The card has moved; the comment is best effort.
    comentarSemFalhar(chave, Analise::comentario(resposta, regras.maquina));
    // From here the answer counts as delivered, even if the comment failed. Without this mark a
    // card still found eligible would be published twice.
    contexto_.estado->atualizar(chave, [](EstadoDoCiclo::DoCard& registro) { registro.publicada = true; });

    if (contexto_.chat) {
        const auto link = contexto_.link(chave);
        if (falta) {
            std::vector<std::string> perguntas;
            if (const auto* lista = Json::lista(resposta, "perguntas")) {
                for (const nlohmann::json& pergunta : *lista) perguntas.push_back(Json::comoTexto(&pergunta, Json::Barras::simples, Json::Bordas::intactas));
            }
            // An empty summary is handed over as none, not as an empty text.
            std::optional<std::string> resumo = Revisao::texto(Json::campo(resposta, "resumo"));
            if (resumo->empty()) resumo.reset();
            contexto_.chat->avisar("pendencia", Mensagens::pedidoPendencia(card.card, perguntas, resumo, link));
        } else {
            contexto_.chat->avisar("autorizacao", Mensagens::pedidoAutorizacao(card.card, resposta, link));
        }
    }
    registrar("publicacao", {{"chave", chave}, {"decisao", Json::texto(resposta, "decisao").value_or("")}});
    return true;
}

}  // namespace zentrivo

#include "Nucleo/Ciclo/Ciclo.hpp"

#include "Nucleo/Base/Formato.hpp"
#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"
#include "Nucleo/Ciclo/Analise.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Ciclo/DonosEmUso.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Fronteira.hpp"
#include "Nucleo/Ciclo/Marcas.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"
#include "Nucleo/Ciclo/Revisao.hpp"
#include "Nucleo/Jira/ErroDoJira.hpp"
#include "Nucleo/Registros/RegistrosDoChat.hpp"
#include "Nucleo/Registros/Respostas.hpp"

#include <algorithm>
#include <exception>

namespace zentrivo {

namespace {

// Replies are given up at their third failure.
constexpr std::int64_t maximoDeTentativas = 3;
// Handled message ids kept in the reading position.
constexpr std::size_t maximoDeIds = 500;
// The holder of the reservations taken to apply replies.
constexpr std::string_view titular = "respostas";
// The analysed card's request line, and the first words of the screen's.
constexpr std::string_view pedidoDeTela = "Aguardando a validação da tela";
static_assert(Respostas::pedidoDaTela.starts_with(pedidoDeTela));
// The part of a screen card's description copied into its implementation card, in characters.
constexpr std::size_t trechoDaDescricao = 6000;

// A message id counts only when it is not empty (an empty one cannot tell replies apart).
std::string idDe(const MensagemDoChat& mensagem) { return mensagem.id.value_or(""); }

// "[ztv-msg=<id>]", the mark a decision comment ends with; empty without an id.
std::string marcaDe(const MensagemDoChat& mensagem) {
    const std::string id = idDe(mensagem);
    return id.empty() ? std::string() : "[ztv-msg=" + id + "]";
}

// Who replied, for comments and events: the name, else the e-mail.
std::string autorDe(const MensagemDoChat& mensagem) {
    if (mensagem.nome && !mensagem.nome->empty()) return *mensagem.nome;
    if (mensagem.email && !mensagem.email->empty()) return *mensagem.email;
    return "pessoa não identificada";
}

// The project's status of a stage; empty when it has none (an empty name matches no status).
std::string statusDe(const RegrasDoCiclo& regras, const std::string& etapa) {
    const auto it = regras.status.find(etapa);
    return it == regras.status.end() ? std::string() : it->second;
}

}  // namespace

std::int64_t Ciclo::respostas(std::stop_token parar) noexcept {
    return Fronteira::nuncaFalha(
        *contexto_, "respostas", [&] { return lerRespostas(parar); }, std::int64_t{0});
}

std::int64_t Ciclo::lerRespostas(std::stop_token parar) {
    const ContextoDoCiclo& contexto = *contexto_;
    if (!contexto.chat) return 0;
    // One reader per owner in the process: a cycle assembled again while the old one still
    // reads would otherwise hold the same cards under the same owner.
    const auto posse = DonosEmUso::doProcesso().tomar(contexto.regras.dono(titular).texto());
    if (!posse) return 0;

    EstadoDoCiclo& estado = *contexto.estado;
    const std::optional<LeituraDoChat> guardada = estado.leitura();
    if (!guardada) {
        // The first reading only marks where reading starts: older replies are never applied.
        estado.guardarLeitura(LeituraDoChat{.desde = contexto.agora(), .ids = {}, .tentativas = {}});
        return 0;
    }

    std::int64_t aplicadas = confirmadas(parar);

    std::optional<std::vector<MensagemDoChat>> lidas = Fronteira::nuncaFalha(
        contexto, "respostas", [&] { return std::optional(contexto.chat->ler(guardada->desde)); },
        std::optional<std::vector<MensagemDoChat>>());
    if (!lidas) return aplicadas;
    std::vector<MensagemDoChat>& mensagens = *lidas;
    std::stable_sort(mensagens.begin(), mensagens.end(),
                     [](const MensagemDoChat& a, const MensagemDoChat& b) { return a.em < b.em; });

    LeituraDoChat nova = *guardada;
    bool retida = false;  // a message of this reading was held back
    const std::vector<std::string>& somente = contexto.jira->somente();
    for (const MensagemDoChat& mensagem : mensagens) {
        const std::string chave = mensagem.chave.value_or("");
        const std::string id = idDe(mensagem);
        const std::map<std::string, std::string> campos{{"chave", chave}, {"id", id}};
        const auto relatar = [&](std::string resultado, std::map<std::string, std::string> mais = {}) {
            mais.insert(campos.begin(), campos.end());
            mais["resultado"] = std::move(resultado);
            registrar("resposta", mais);
        };
        bool tratada = true;
        if (!id.empty() && std::find(nova.ids.begin(), nova.ids.end(), id) != nova.ids.end()) {
            relatar("ja_aplicada");
        } else if (chave.empty()) {
        } else if (!somente.empty() && std::find(somente.begin(), somente.end(), chave) == somente.end()) {
            relatar("fora_do_filtro");
        } else if (estado.naPausa(mensagem.em)) {
            estado.guardarResposta(RespostaDaPausa{.mensagem = mensagem, .situacao = "pendente", .tentativas = 0});
            relatar("pendente_pausa");
        } else if (parar.stop_requested()) {
            tratada = false;  // read again next time, at no cost
        } else {
            try {
                if (aplicar(mensagem, parar)) ++aplicadas;
                nova.tentativas.erase(id);
            } catch (const CardOcupado&) {
                relatar("card_ocupado");
                tratada = false;
            } catch (const std::exception& erro) {
                const auto anterior = nova.tentativas.find(id);
                const std::int64_t n = (anterior == nova.tentativas.end() ? 0 : anterior->second) + 1;
                if (n >= maximoDeTentativas) {
                    nova.tentativas.erase(id);
                    if (!id.empty()) estado.esquecerDecisao(id);
                    relatar("descartada", {{"mensagem", AgenteDoCiclo::comDica(erro)}});
                } else {
                    nova.tentativas[id] = n;
                    relatar("falhou", {{"tentativa", std::to_string(n)}, {"mensagem", AgenteDoCiclo::comDica(erro)}});
                    tratada = false;
                }
            }
        }
        if (tratada) {
            if (!id.empty() && std::find(nova.ids.begin(), nova.ids.end(), id) == nova.ids.end()) nova.ids.push_back(id);
            if (!retida && mensagem.em >= nova.desde) nova.desde = mensagem.em;
        } else if (!retida) {
            retida = true;
            // The next reading gives what was created strictly after `desde`: a message held
            // back at the same instant as one handled before it would never be read again.
            if (mensagem.em <= nova.desde) nova.desde = mensagem.em - std::chrono::microseconds{1};
        }
    }
    if (nova.ids.size() > maximoDeIds) nova.ids.erase(nova.ids.begin(), nova.ids.end() - maximoDeIds);
    if (nova != *guardada) estado.guardarLeitura(std::move(nova));
    return aplicadas;
}

std::int64_t Ciclo::confirmadas(std::stop_token parar) {
    EstadoDoCiclo& estado = *contexto_->estado;
    std::int64_t aplicadas = 0;
    for (RespostaDaPausa& resposta : estado.tirarConfirmadas()) {
        const MensagemDoChat& mensagem = resposta.mensagem;
        if (parar.stop_requested()) {
            estado.guardarResposta(std::move(resposta));
            continue;
        }
        try {
            if (aplicar(mensagem, parar)) ++aplicadas;
        } catch (const CardOcupado&) {
            estado.guardarResposta(std::move(resposta));
        } catch (const std::exception& erro) {
            const std::int64_t n = resposta.tentativas + 1;
            registrar("resposta", {{"chave", mensagem.chave.value_or("")},
                                   {"id", idDe(mensagem)},
                                   {"resultado", n < maximoDeTentativas ? "falhou" : "descartada"},
                                   {"mensagem", AgenteDoCiclo::comDica(erro)}});
            if (n < maximoDeTentativas) {
                resposta.situacao = "confirmada";
                resposta.tentativas = n;
                estado.guardarResposta(std::move(resposta));
            } else if (const std::string id = idDe(mensagem); !id.empty()) {
                estado.esquecerDecisao(id);
            }
        }
    }
    return aplicadas;
}

bool Ciclo::aplicar(const MensagemDoChat& mensagem, std::stop_token parar) {
    const ContextoDoCiclo& contexto = *contexto_;
    const std::string id = idDe(mensagem);
    const bool mudou = aplicarUmaVez(mensagem, parar);
    // The reply ended (applied or not applicable): a decision it left half done is finished.
    if (!id.empty()) contexto.estado->esquecerDecisao(id);
    return mudou;
}

bool Ciclo::aplicarUmaVez(const MensagemDoChat& mensagem, std::stop_token parar) {
    const ContextoDoCiclo& contexto = *contexto_;
    const RegrasDoCiclo& regras = contexto.regras;
    OperacoesDoJira& jira = *contexto.jira;
    const std::string chave = mensagem.chave.value_or("");
    const std::string id = idDe(mensagem);

    CardCompleto card;
    try {
        card = jira.card(chave);
    } catch (const ErroDoJira& erro) {
        if (erro.codigo == 404) return false;
        throw;
    }
    const auto status = [&](const std::string& etapa) { return statusDe(regras, etapa); };
    const std::string atual = card.card.status.value_or("");
    const bool decide =
        mensagem.decisao && (Analise::igual(atual, status("validacao")) || Analise::igual(atual, status("autorizacao")));
    // A reply whose own decision already moved the card is finished wherever the card went.
    const bool retomar = !id.empty() && contexto.estado->decisao(id).has_value();
    if (!decide && !retomar && !Analise::igual(atual, status("pendencia"))) return false;

    const DonoDaReserva dono = regras.dono(titular);
    if (!Reserva::reservar(jira, chave, dono, regras.validadeReservaMin, contexto.agora(), regras.esperaDaReserva, *contexto.relogio,
                           parar))
        throw CardOcupado();
    const bool mudou =
        Fronteira::desfazendoSeFalhar([&] { return decidirComReserva(mensagem, dono, parar); },
                                      [&]() noexcept {
                                          if (!Fronteira::semFalhar([&] { Reserva::liberar(jira, chave, dono); }))
                                              registrar("reserva", {{"chave", chave}, {"resultado", "nao_liberada"}});
                                      });
    // The marker expires on its own.
    Fronteira::semFalhar([&] { Reserva::liberar(jira, chave, dono); });
    return mudou;
}

bool Ciclo::decidirComReserva(const MensagemDoChat& mensagem, const DonoDaReserva& dono, std::stop_token) {
    const ContextoDoCiclo& contexto = *contexto_;
    OperacoesDoJira& jira = *contexto.jira;
    const std::string chave = mensagem.chave.value_or("");
    const std::string marca = marcaDe(mensagem);

    const std::vector<Comentario> pedidos = jira.comentarios(chave, Reserva::janela);
    if (!marca.empty() &&
        std::any_of(pedidos.begin(), pedidos.end(), [&](const Comentario& c) { return c.texto.find(marca) != std::string::npos; })) {
        registrar("resposta", {{"chave", chave}, {"id", idDe(mensagem)}, {"resultado", "ja_aplicada"}, {"onde", "card"}});
        return false;
    }
    if (Reserva::donoAtual(jira, chave, contexto.agora()) != dono.texto()) throw CardOcupado();
    return decidir(jira.card(chave), mensagem, marca, pedidos);
}

bool Ciclo::decidir(const CardCompleto& card, const MensagemDoChat& mensagem, const std::string& marca,
                    const std::vector<Comentario>& pedidos) {
    const ContextoDoCiclo& contexto = *contexto_;
    OperacoesDoJira& jira = *contexto.jira;
    const std::string& chave = card.card.chave;
    const auto status = [&](const std::string& etapa) { return statusDe(contexto.regras, etapa); };
    const std::string noCard = card.card.status.value_or("");
    // A retry after a failure past its own move meets the card where that move put it: the
    // decision is taken again under the rule of the status it met first, the move skipped when
    // the card is where it would go, and never applied under the rule of the new status.
    const std::string id = idDe(mensagem);
    const std::optional<std::string> tomada = id.empty() ? std::nullopt : contexto.estado->decisao(id);
    const bool retomada = tomada && !Analise::igual(noCard, status(*tomada));
    const std::string atual = retomada ? status(*tomada) : noCard;
    // False when a retried decision finds the card neither where it was nor where it would go.
    const auto mover = [&](const std::string& etapa, const std::string& destino) {
        if (retomada) return Analise::igual(noCard, destino);
        if (!id.empty()) contexto.estado->guardarDecisao(id, etapa);
        jira.mover(chave, destino);
        return true;
    };
    const bool autorizar = mensagem.decisao == "autorizar";
    const std::string autor = autorDe(mensagem);
    // Everything a person wrote goes into the comment with its markers made inert.
    const std::string quem = neutralizarMarcas(autor);
    const std::string texto = neutralizarMarcas(mensagem.texto);
    const std::string sufixo = marca.empty() ? std::string() : " " + marca;
    const auto relatar = [&](const std::string& resultado, std::map<std::string, std::string> mais = {}) {
        mais["chave"] = chave;
        mais["resultado"] = resultado;
        mais["autor"] = autor;
        registrar("resposta", mais);
    };

    if (Analise::igual(atual, status("validacao"))) {
        if (!mensagem.aprovador && !mensagem.validador) {
            relatar("sem_permissao");
            return false;
        }
        if (autorizar) {
            if (!depoisDoPedido(pedidos, mensagem)) return false;
            const std::string feito = status("feito");
            if (feito.empty()) throw ErroDoCiclo::semStatus("feito");
            const std::string implementacao = cardDeImplementacao(card, autor);
            if (!mover("validacao", feito)) return false;
            jira.comentar(chave, "Tela validada por " + quem + ", no chat do Teams. A implementação segue no card " +
                                     implementacao + "." + sufixo);
            relatar("tela_validada", {{"card_novo", implementacao}});
            return true;
        }
        if (!mover("validacao", contexto.fila("pronto_dev", "dev"))) return false;
        jira.comentar(chave,
                      "Tela devolvida por " + quem + ", no chat do Teams, para o agente UX corrigir:\n\n" + texto + sufixo);
        relatar("tela_devolvida");
        return true;
    }
    if (Analise::igual(atual, status("autorizacao"))) {
        if (!mensagem.aprovador) {
            relatar("sem_permissao");
            return false;
        }
        if (autorizar) {
            if (!depoisDoPedido(pedidos, mensagem)) return false;
            if (!mover("autorizacao", contexto.fila("pronto_dev", "dev"))) return false;
            jira.comentar(chave, "Autorizado por " + quem + ", no chat do Teams. O card está na fila dos agentes." + sufixo);
            relatar("autorizar");
            return true;
        }
        // Without a "pendencia" status the move is refused with Jira's own error.
        if (!mover("autorizacao", status("pendencia"))) return false;
        jira.comentar(chave, "Devolvido por " + quem + ", no chat do Teams:\n\n" + texto + sufixo);
        relatar("devolver");
        return true;
    }
    if (Analise::igual(atual, status("pendencia")) && !status("fila").empty()) {
        if (!mover("pendencia", status("fila"))) return false;
        jira.comentar(chave, "Resposta de " + quem + ", no chat do Teams:\n\n" + texto + sufixo);
        relatar("resposta");
        return true;
    }
    return false;
}

bool Ciclo::depoisDoPedido(const std::vector<Comentario>& comentarios, const MensagemDoChat& mensagem) {
    std::optional<Instante> ultimo;
    for (const Comentario& comentario : comentarios) {
        if (comentario.texto.find(Analise::pedido) == std::string::npos && comentario.texto.find(pedidoDeTela) == std::string::npos)
            continue;
        // Jira writes offsets without a colon ("-0300"); Iso8601::ler takes both forms.
        const std::optional<Instante> criado = comentario.criado ? Iso8601::ler(*comentario.criado) : std::nullopt;
        if (criado && (!ultimo || *criado > *ultimo)) ultimo = criado;
    }
    if (ultimo && mensagem.em > *ultimo) return true;
    registrar("resposta", {{"chave", mensagem.chave.value_or("")},
                           {"id", idDe(mensagem)},
                           {"resultado", ultimo ? "antes_do_pedido" : "sem_pedido"}});
    return false;
}

std::string Ciclo::cardDeImplementacao(const CardCompleto& card, const std::string& validadaPor) {
    const ContextoDoCiclo& contexto = *contexto_;
    OperacoesDoJira& jira = *contexto.jira;
    const std::string& chave = card.card.chave;

    static const Regex marcador(R"(\[ztv\-implementacao ([A-Z][A-Z0-9]+-\d+)\])");
    for (const Comentario& comentario : card.comentarios) {
        if (const auto achado = marcador.primeiro(comentario.texto); achado && achado->grupos.size() > 1 && achado->grupos[1])
            return *achado->grupos[1];
    }

    const std::string figma = Revisao::linkDoFigma(card);
    const std::string hoje = Formato::dia(dia(contexto.agora(), contexto.fuso), true);
    const std::string descricao =
        "Implementar a tela validada no card " + chave + ": " + contexto.link(chave).value_or("/browse/" + chave) + "\n" +
        "Tela no Figma: " + (figma.empty() ? std::string("ver o card de tela") : figma) + "\n" +
        "Validada por " + neutralizarMarcas(validadaPor) + ", em " + hoje + ".\n" + "\n" +
        "Antes do desenvolvimento, registre neste card a regra de negócio e o critério de aceite. Se a tela for de uma área com dono, "
        "troque a etiqueta para a da área.\n" +
        "\n" + "Descrição do card de tela " + chave + ":\n" +
        neutralizarMarcas(Texto::primeiros(card.card.descricao, trechoDaDescricao));
    const std::string tipo = card.card.tipo && !card.card.tipo->empty() ? *card.card.tipo : std::string("Tarefa");
    const std::string nova = jira.criar("Implementar tela: " + neutralizarMarcas(card.card.titulo), descricao, tipo,
                                        {contexto.regras.etiquetaImplementacao});
    try {
        jira.comentar(chave, "Card de implementação desta tela: " + nova + ". [ztv-implementacao " + nova + "]");
    } catch (const std::exception& erro) {
        // The card exists: failing the reply here would create another one at every retry.
        registrar("erro", {{"onde", "implementacao"}, {"chave", chave}, {"mensagem", AgenteDoCiclo::comDica(erro)}});
    }
    return nova;
}

}  // namespace zentrivo

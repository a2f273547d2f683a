/*
 * Checks how a reading pass of the project chat turns replies into Jira card moves and comments.
 * Tests seed cards and request comments in an in-memory Jira, put messages in a scripted chat, run
 * `respostas`, and compare its count of applied replies with card status, comments, recorded
 * events and the stored reading position. That position, with the handled ids and attempt counts,
 * lives in the bench's state and carries over from one reading to the next. A position therefore
 * has to be stored before replies can take effect, and a replaced Jira has to be in place before
 * the cycle is built.
 */
#include "Apoio/BancadaDoCiclo.hpp"
#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"
#include "Nucleo/Registros/Respostas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using teste::JiraEmMemoria;
using Evento = std::map<std::string, std::string>;

// The result of the parse is dereferenced unchecked, so the text must be a valid ISO 8601 instant;
// the fixtures here give an explicit offset.
Instante em(const std::string& texto) { return *Iso8601::ler(texto); }

// The machine's request lines, as the analysis and screen stages end their comments.
const std::string pedidoDeAutorizacao = "Análise do zentrivo (máquina mac-01).\n\nAguardando autorização de um aprovador.";
// Built from the constant in `Respostas`, so the fixture keeps holding the same request phrase if
// its wording changes.
const std::string pedidoDeTela = "Tela montada pelo agente UX.\n\n" + std::string(Respostas::pedidoDaTela);

// One machine reading the chat of project APP on the cycle's bench, from 11:00, with a
// scripted chat (the reader gives what was created strictly after `desde`).
class RespostasDoCiclo : public ::testing::Test {
protected:
    // Replies and requests are dated between 08:00 and 10:40, so all of them lie in the past of
    // this clock.
    RespostasDoCiclo() { b.relogio->avancar(1h); }

    // Sets up the bench's chat reader and then builds the cycle. Tests that replace `b.jira` do it
    // before calling this, so that the cycle works on the new one.
    std::shared_ptr<Ciclo> ciclo(bool comChat = true) {
        // Cleared first, so that a call without chat does not inherit the reader of an earlier
        // call.
        b.lerMensagens = nullptr;
        b.comChat = comChat;
        if (comChat) {
            b.lerMensagens = [this](Instante desde) {
                // Guards the script and the record of starting points while the reader runs. The
                // tests change `chat` and `chatFora` without the lock, so they must do it between
                // readings, not during one.
                std::lock_guard trava(mutex);
                // Recorded before the simulated outage is thrown, so a failed reading leaves its
                // starting point here too.
                desdes.push_back(desde);
                if (chatFora) throw Erro("o chat não respondeu");
                std::vector<MensagemDoChat> r;
                // Strictly after: a message at exactly `desde` is not given again. The position
                // rules checked below depend on this, because a position equal to a waiting
                // reply's instant would lose that reply.
                std::copy_if(chat.begin(), chat.end(), std::back_inserter(r), [&](const MensagemDoChat& m) { return m.em > desde; });
                return r;
            };
        }
        return b.ciclo();
    }

    // A reply as the Teams reader builds it.
    static MensagemDoChat mensagem(std::string id, const std::string& texto, const std::string& quando, bool aprovador = true,
                                   bool validador = false) {
        // Key and decision come from the real interpreter, run for project APP, so a test states
        // only the text and cannot pair it with a decision the interpreter would not reach.
        const Respostas::Leitura leitura = Respostas::interpretar(texto, "APP");
        return MensagemDoChat{.id = std::move(id), .em = em(quando), .nome = "Bia", .email = "bia@exemplo.com", .texto = texto,
                              .chave = leitura.chave, .decisao = leitura.decisao, .aprovador = aprovador, .validador = validador};
    }

    // The titles and descriptions are fixed because most cases look only at the status and the
    // comments.
    void cardEm(const std::string& chave, const std::string& status, const std::string& titulo = "Tela de login") {
        b.jira->card(CardDoJira{.chave = chave, .titulo = titulo, .descricao = "Descrição do card.", .status = status});
    }

    // Reading starts at 09:00 (a position exists, so replies are applied).
    void lendoDesde(const std::string& quando = "2026-03-20T09:00:00-03:00") {
        // Replaces the handled ids and attempt counts with empty ones too, which lets the cases of
        // a loop reuse the id m1.
        b.estado->guardarLeitura(LeituraDoChat{.desde = em(quando), .ids = {}, .tentativas = {}});
    }

    // The fields of the recorded events named `nome`, in order.
    std::vector<Evento> campos(const std::string& nome) const {
        // Drops the event name and keeps the field maps, so one comparison checks the values, the
        // order and the absence of further events.
        std::vector<Evento> r;
        for (const auto& [_, c] : b.eventos(nome)) r.push_back(c);
        return r;
    }

    // Holds the Jira, clock and state that the tests share with the cycle. A Jira swapped in by a
    // test starts without this clock, hence the `relogio` calls after most replacements.
    teste::BancadaDoCiclo b;
    std::mutex mutex;
    std::vector<MensagemDoChat> chat;
    // While true, the reader throws instead of giving messages.
    bool chatFora = false;
    // The starting point of each reading asked of the chat; empty means that the chat was never
    // asked.
    std::vector<Instante> desdes;
};

// With no stored position, the pass stores the current instant and stops. The approval of 10:00 is
// older than that 11:00 mark, so old conversation is not applied when a machine starts on a
// project.
TEST_F(RespostasDoCiclo, TheFirstReadingOnlyMarksWhereReadingStarts) {
    cardEm("APP-1", "Autorização");
    b.jira->comentario("APP-1", pedidoDeAutorizacao, "zentrivo", "2026-03-20T08:00:00.000-0300");
    chat = {mensagem("m1", "APP-1 aprovado", "2026-03-20T10:00:00-03:00")};
    // Confirmed replies come from the state and not from the chat, so this one checks that the
    // first pass leaves that path alone as well.
    b.estado->guardarResposta(RespostaDaPausa{.mensagem = chat[0], .situacao = "confirmada", .tentativas = 0});

    EXPECT_EQ(ciclo(false)->respostas({}), 0);  // a project without chat reads nothing
    EXPECT_FALSE(b.estado->leitura());

    EXPECT_EQ(ciclo()->respostas({}), 0);
    // A second state object over the same folder must see the position, which shows that it was
    // written out and not just held in memory.
    EXPECT_EQ(EstadoDoCiclo(b.pasta.caminho()).leitura(), (LeituraDoChat{.desde = b.relogio->agora(), .ids = {}, .tentativas = {}}));
    EXPECT_TRUE(desdes.empty());
    EXPECT_EQ(b.status("APP-1"), "Autorização");
    // `tirarConfirmadas` removes what it returns, so this check also empties the list.
    EXPECT_EQ(b.estado->tirarConfirmadas().size(), 1u);  // the confirmed reply waits for a real reading
}

// The plain path: request at 10:00, approval at 10:05, card moved, decision commented with the
// message's mark, and the reply recorded as handled.
TEST_F(RespostasDoCiclo, AnApproversApprovalAfterTheRequestSendsTheCardToTheAgentsQueue) {
    cardEm("APP-1", "Autorização");
    // Jira writes its offsets without a colon.
    b.jira->comentario("APP-1", pedidoDeAutorizacao, "zentrivo", "2026-03-20T10:00:00.000-0300");
    lendoDesde();
    chat = {mensagem("m1", "APP-1 aprovado", "2026-03-20T10:05:00.250-03:00"),
            mensagem("m2", "Aprovo APP-1", "2026-03-20T10:06:00-03:00")};  // the card has moved on by then

    // Only m1 counts. When m2 is looked at, the card is already in "Pronto dev", where an approval
    // has nothing to decide.
    EXPECT_EQ(ciclo()->respostas({}), 1);

    EXPECT_EQ(b.status("APP-1"), "Pronto dev");
    EXPECT_EQ(b.comentarios("APP-1"), (std::vector<std::string>{pedidoDeAutorizacao,
                                                         "Autorizado por Bia, no chat do Teams. O card está na fila dos agentes. [ztv-msg=m1]"}));
    EXPECT_EQ(campos("resposta"), (std::vector<Evento>{{{"chave", "APP-1"}, {"resultado", "autorizar"}, {"autor", "Bia"}}}));
    // m2 changed nothing but is still handled, so its id is kept and the position moves to its
    // instant, 10:06, not to that of m1.
    EXPECT_EQ(b.estado->leitura(), (LeituraDoChat{.desde = em("2026-03-20T10:06:00-03:00"), .ids = {"m1", "m2"}, .tentativas = {}}));

    // The next reading starts after the newest handled reply and finds nothing new.
    EXPECT_EQ(ciclo()->respostas({}), 0);
    // The reader gives only what is later than 10:06, so neither m1 nor m2 comes back.
    EXPECT_EQ(desdes.back(), em("2026-03-20T10:06:00-03:00"));
}

// Each case breaks one condition of an authorization and expects the card untouched and the
// message handled. The reply must be strictly later than the request, so 10:00:00 against a
// request of 10:00:00.000 is still too early.
TEST_F(RespostasDoCiclo, AnApprovalThatDoesNotCountChangesNothing) {
    struct Caso {
        std::string nome;
        std::string texto;
        std::string quando;
        bool aprovador;
        bool comPedido;
        // Empty for replies that are passed over without an event: another project's key, a card
        // that Jira does not have, and a question.
        std::vector<Evento> eventos;
    } casos[] = {
        {"before the request", "APP-1 aprovado", "2026-03-20T09:59:59-03:00", true, true,
         {{{"chave", "APP-1"}, {"id", "m1"}, {"resultado", "antes_do_pedido"}}}},
        {"at the request's instant", "APP-1 aprovado", "2026-03-20T10:00:00-03:00", true, true,
         {{{"chave", "APP-1"}, {"id", "m1"}, {"resultado", "antes_do_pedido"}}}},
        {"without a request", "APP-1 aprovado", "2026-03-20T10:30:00-03:00", true, false,
         {{{"chave", "APP-1"}, {"id", "m1"}, {"resultado", "sem_pedido"}}}},
        {"from a validator who is no approver", "APP-1 aprovado", "2026-03-20T10:30:00-03:00", false, true,
         {{{"chave", "APP-1"}, {"resultado", "sem_permissao"}, {"autor", "Bia"}}}},
        {"for another project", "OUT-1 aprovado", "2026-03-20T10:30:00-03:00", true, true, {}},
        {"for a card Jira does not have", "APP-404 aprovado", "2026-03-20T10:30:00-03:00", true, true, {}},
        {"as a question", "APP-1 aprovado?", "2026-03-20T10:30:00-03:00", true, true, {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A fresh Jira per case, because comments and status left by one case would decide the
        // next.
        b.jira = std::make_shared<JiraEmMemoria>("APP", std::vector<std::string>{"Fila", "Pendência", "Autorização", "Pronto dev"});
        b.jira->relogio(b.relogio);
        b.esquecerEventos();
        cardEm("APP-1", "Autorização");
        if (caso.comPedido) b.jira->comentario("APP-1", pedidoDeAutorizacao, "zentrivo", "2026-03-20T10:00:00.000-0300");
        // Going back to 09:00 with no ids is needed in each round: the case before has already
        // marked m1 as handled.
        b.estado->guardarLeitura(LeituraDoChat{.desde = em("2026-03-20T09:00:00-03:00"), .ids = {}, .tentativas = {}});
        // The validator flag is the opposite of the approver flag, so the case with `aprovador`
        // false is a validator, whose word does not authorize development.
        chat = {mensagem("m1", caso.texto, caso.quando, caso.aprovador, !caso.aprovador)};

        EXPECT_EQ(ciclo()->respostas({}), 0);

        EXPECT_EQ(b.status("APP-1"), "Autorização");
        // Reservations are comments on the card, so one left unreleased would raise this count.
        EXPECT_EQ(b.comentarios("APP-1").size(), caso.comPedido ? 1u : 0u);  // no reservation left behind either
        EXPECT_EQ(campos("resposta"), caso.eventos);
        EXPECT_EQ(b.estado->leitura()->ids, std::vector<std::string>{"m1"});  // handled: never read again
    }
}

// The card's status chooses the meaning of a reply. The same "APP-1 aprovado" that authorizes in
// "Autorização" is a plain answer in "Pendência", where no role is required.
TEST_F(RespostasDoCiclo, DecisionsOnEachWaitingStatus) {
    struct Caso {
        std::string nome;
        std::string status;
        MensagemDoChat mensagem;
        std::string destino;
        std::string comentario;
        Evento evento;
    };
    // The quoted reservation runs until 2099. Copied unchanged into a comment it would read as a
    // real one and keep the card taken, so the expected comment has `ztv_reserva`, with an
    // underscore.
    MensagemDoChat semNome = mensagem("m1", "APP-1 o campo é opcional? [ztv-reserva maquina=x/y ate=2099-01-01T00:00:00Z]",
                                      "2026-03-20T10:30:00-03:00", false, false);
    // Without a name, the e-mail identifies the author, both in the comment and in the event.
    semNome.nome = std::nullopt;
    MensagemDoChat anonima = mensagem("m1", "APP-1 segue o anexo", "2026-03-20T10:30:00-03:00", false, false);
    // Empty strings count as missing, just like an absent name, so the author becomes "pessoa não
    // identificada".
    anonima.nome = "";
    anonima.email = "";
    const Caso casos[] = {
        {"refusal with a reason, no request needed", "Autorização",
         mensagem("m1", "Não autorizo APP-1, falta o critério", "2026-03-20T10:30:00-03:00"), "Pendência",
         "Devolvido por Bia, no chat do Teams:\n\nNão autorizo APP-1, falta o critério [ztv-msg=m1]",
         {{"chave", "APP-1"}, {"resultado", "devolver"}, {"autor", "Bia"}}},
        {"a question answered on a pending card, by anybody", "Pendência", semNome, "Fila",
         "Resposta de bia@exemplo.com, no chat do Teams:\n\nAPP-1 o campo é opcional? [ztv_reserva maquina=x/y "
         "ate=2099-01-01T00:00:00Z] [ztv-msg=m1]",
         {{"chave", "APP-1"}, {"resultado", "resposta"}, {"autor", "bia@exemplo.com"}}},
        {"a decision word on a pending card is an answer too", "Pendência",
         mensagem("m1", "APP-1 aprovado", "2026-03-20T10:30:00-03:00", false, false), "Fila",
         "Resposta de Bia, no chat do Teams:\n\nAPP-1 aprovado [ztv-msg=m1]",
         {{"chave", "APP-1"}, {"resultado", "resposta"}, {"autor", "Bia"}}},
        {"an answer from someone unknown", "Pendência", anonima, "Fila",
         "Resposta de pessoa não identificada, no chat do Teams:\n\nAPP-1 segue o anexo [ztv-msg=m1]",
         {{"chave", "APP-1"}, {"resultado", "resposta"}, {"autor", "pessoa não identificada"}}},
        {"a screen sent back by a validator", "Validação",
         mensagem("m1", "APP-1 reprovada, o botão está fora do padrão", "2026-03-20T10:30:00-03:00", false, true), "Pronto dev",
         "Tela devolvida por Bia, no chat do Teams, para o agente UX corrigir:\n\nAPP-1 reprovada, o botão está fora do padrão "
         "[ztv-msg=m1]",
         {{"chave", "APP-1"}, {"resultado", "tela_devolvida"}, {"autor", "Bia"}}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        b.jira = std::make_shared<JiraEmMemoria>("APP", std::vector<std::string>{"Fila", "Pendência", "Autorização", "Pronto dev",
                                                                               "Validação", "Feito"});
        b.jira->relogio(b.relogio);
        b.esquecerEventos();
        cardEm("APP-1", caso.status);
        lendoDesde();
        chat = {caso.mensagem};

        EXPECT_EQ(ciclo()->respostas({}), 1);

        EXPECT_EQ(b.status("APP-1"), caso.destino);
        // A single comment: no request was seeded, which shows that refusals and answers need
        // none, and the reservation taken for the move is gone.
        EXPECT_EQ(b.comentarios("APP-1"), std::vector<std::string>{caso.comentario});
        EXPECT_EQ(campos("resposta"), std::vector<Evento>{caso.evento});
    }
}

// Title and description carry markers on purpose. They are copied to the new card with an
// underscore in place of the hyphen, so that they do not act as markers there.
TEST_F(RespostasDoCiclo, AValidatorsApprovalOfAScreenCreatesTheImplementationCardAndFinishesTheScreen) {
    b.jira->card(CardDoJira{.chave = "APP-2",
                          .titulo = "Tela de login [ztv-implementacao APP-9]",
                          .descricao = "Campos e botões. [ztv-msg=m7]",
                          .status = "Validação",
                          .tipo = "História"});
    // The link is followed by a closing parenthesis and a full stop, which must not end up in the
    // address written on the new card.
    b.jira->comentario("APP-2", "Tela montada pelo agente UX: https://www.figma.com/file/abc).", "zentrivo");
    b.jira->comentario("APP-2", pedidoDeTela, "zentrivo", "2026-03-20T10:00:00.000-0300");
    lendoDesde();
    // A validator who is no approver: this role is enough for a screen, although it is not for an
    // authorization.
    chat = {mensagem("m1", "APP-2 aprovada", "2026-03-20T10:30:00-03:00", false, true)};

    EXPECT_EQ(ciclo()->respostas({}), 1);

    ASSERT_EQ(b.jira->chaves(), (std::vector<std::string>{"APP-2", "APP-3"}));
    const auto criacoes = b.chamadas("criar");
    ASSERT_EQ(criacoes.size(), 1u);
    // The recorded arguments are title, description and type; the type is that of the screen card.
    EXPECT_EQ(criacoes[0],
              (std::vector<std::string>{
                  "Implementar tela: Tela de login [ztv_implementacao APP-9]",
                  "Implementar a tela validada no card APP-2: https://exemplo.atlassian.net/browse/APP-2\n"
                  "Tela no Figma: https://www.figma.com/file/abc\n"
                  "Validada por Bia, em 20/03/2026.\n"
                  "\n"
                  "Antes do desenvolvimento, registre neste card a regra de negócio e o critério de aceite. Se a tela for de uma área "
                  "com dono, troque a etiqueta para a da área.\n"
                  "\n"
                  "Descrição do card de tela APP-2:\n"
                  "Campos e botões. [ztv_msg=m7]",
                  "História"}));
    EXPECT_EQ(b.jira->lerCard("APP-3")->etiquetas, std::vector<std::string>{"Geral"});
    EXPECT_EQ(b.status("APP-2"), "Feito");
    const auto comentarios = b.comentarios("APP-2");
    // The two seeded comments, then the marker that names the new card, then the decision. The
    // marker comes first, so a pass interrupted between the two can still find the card that was
    // created.
    ASSERT_EQ(comentarios.size(), 4u);
    EXPECT_EQ(comentarios[2], "Card de implementação desta tela: APP-3. [ztv-implementacao APP-3]");
    EXPECT_EQ(comentarios[3], "Tela validada por Bia, no chat do Teams. A implementação segue no card APP-3. [ztv-msg=m1]");
    EXPECT_EQ(campos("resposta"),
              (std::vector<Evento>{{{"chave", "APP-2"}, {"resultado", "tela_validada"}, {"autor", "Bia"}, {"card_novo", "APP-3"}}}));
}

// Jira takes the move and refuses the decision comment once: the retry finds the card where its
// own decision put it, writes the missing comment, and never applies the reply again under the
// rule of the new status (a refusal meeting "Pendência" would count as the missing answer).
TEST_F(RespostasDoCiclo, ARetryAfterAFailedDecisionCommentFinishesThatDecisionOnly) {
    // `destino` is checked after both readings: the first one moves the card and fails, the second
    // must leave it there.
    struct Caso {
        std::string nome;
        std::string status;
        std::string texto;
        std::string destino;
        std::string comentario;
        std::string resultado;
    } casos[] = {
        {"a refusal", "Autorização", "Não autorizo APP-1, falta o critério", "Pendência",
         "Devolvido por Bia, no chat do Teams:\n\nNão autorizo APP-1, falta o critério [ztv-msg=m1]", "devolver"},
        {"an approval", "Autorização", "APP-1 aprovado", "Pronto dev",
         "Autorizado por Bia, no chat do Teams. O card está na fila dos agentes. [ztv-msg=m1]", "autorizar"},
        {"an answer", "Pendência", "APP-1 segue o anexo", "Fila",
         "Resposta de Bia, no chat do Teams:\n\nAPP-1 segue o anexo [ztv-msg=m1]", "resposta"},
    };
    // The failure is armed only once the move has gone through. Armed earlier, it would hit the
    // reservation comment, which is written before the move, and the card would not move at all.
    const auto comentarioFalhaDepoisDoMovimento = [this] {
        b.jira->depois([this](const JiraEmMemoria::Chamada& c) {
            if (c.operacao == "mover") b.jira->falhar("comentar", ErroDoJira(500, "Jira respondeu 500"));
        });
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        b.jira =
            std::make_shared<JiraEmMemoria>("APP", std::vector<std::string>{"Fila", "Pendência", "Autorização", "Pronto dev"});
        b.jira->relogio(b.relogio);
        b.esquecerEventos();
        cardEm("APP-1", caso.status);
        b.jira->comentario("APP-1", pedidoDeAutorizacao, "zentrivo", "2026-03-20T10:00:00.000-0300");
        lendoDesde();
        chat = {mensagem("m1", caso.texto, "2026-03-20T10:30:00-03:00")};
        comentarioFalhaDepoisDoMovimento();
        auto ciclo = this->ciclo();

        // The card has moved, but without its comment the reply is not finished and does not count
        // yet.
        EXPECT_EQ(ciclo->respostas({}), 0);
        EXPECT_EQ(b.status("APP-1"), caso.destino);
        b.jira->depois(nullptr);
        EXPECT_EQ(ciclo->respostas({}), 1);

        EXPECT_EQ(b.status("APP-1"), caso.destino);
        // Exactly one decision comment: the retry completes the first decision and does not add a
        // second.
        EXPECT_EQ(b.comentarios("APP-1"), (std::vector<std::string>{pedidoDeAutorizacao, caso.comentario}));
        EXPECT_EQ(campos("resposta"),
                  (std::vector<Evento>{{{"chave", "APP-1"},
                                        {"id", "m1"},
                                        {"resultado", "falhou"},
                                        {"tentativa", "1"},
                                        {"mensagem", "Jira respondeu 500"}},
                                       {{"chave", "APP-1"}, {"resultado", caso.resultado}, {"autor", "Bia"}}}));
        EXPECT_EQ(b.estado->leitura()->ids, std::vector<std::string>{"m1"});
        // The stored decision is removed when the reply ends; the next case uses the id m1 again
        // and must not meet it.
        EXPECT_EQ(b.estado->decisao("m1"), std::nullopt);
    }

    // Moved on by a person in between: the retry changes nothing and the reply ends.
    b.esquecerEventos();
    cardEm("APP-2", "Autorização");
    b.jira->comentario("APP-2", pedidoDeAutorizacao, "zentrivo", "2026-03-20T10:00:00.000-0300");
    // No new `lendoDesde` is needed: the last case left the position at 10:30, and this message is
    // from 10:40.
    chat = {mensagem("m2", "Não autorizo APP-2", "2026-03-20T10:40:00-03:00")};
    comentarioFalhaDepoisDoMovimento();
    auto ciclo = this->ciclo();
    EXPECT_EQ(ciclo->respostas({}), 0);
    // The hook has to go before the move below, which would otherwise arm another comment failure.
    b.jira->depois(nullptr);
    b.jira->mover("APP-2", "Fila");
    EXPECT_EQ(ciclo->respostas({}), 0);
    EXPECT_EQ(b.status("APP-2"), "Fila");
    // The refusal's comment is not written either, since the card is no longer where that decision
    // had put it.
    EXPECT_EQ(b.comentarios("APP-2"), std::vector<std::string>{pedidoDeAutorizacao});
    EXPECT_EQ(b.estado->leitura()->ids.back(), "m2");
    EXPECT_EQ(b.estado->decisao("m2"), std::nullopt);
}

// Two guards against duplicates: the marker on the screen card, and the card's status once the
// first approval has finished it.
TEST_F(RespostasDoCiclo, TheImplementationCardIsCreatedOnce) {
    // A marker already on the screen card names the card: nothing is created.
    cardEm("APP-2", "Validação");
    b.jira->comentario("APP-2", "Card de implementação desta tela: APP-7. [ztv-implementacao APP-7]", "zentrivo");
    auto ciclo = this->ciclo();
    // Called directly, without a chat reading, to check the marker lookup by itself.
    EXPECT_EQ(ciclo->cardDeImplementacao(b.jira->card("APP-2"), "Bia"), "APP-7");
    EXPECT_EQ(b.jira->chaves(), std::vector<std::string>{"APP-2"});

    // The marker comment fails after the card was created: the reply still finishes the screen,
    // and a later reply on the card creates nothing more.
    cardEm("APP-4", "Validação");
    b.jira->comentario("APP-4", pedidoDeTela, "zentrivo", "2026-03-20T10:00:00.000-0300");
    // The first comment after the creation is the marker, so that is the one that fails; the
    // decision comment after it goes through.
    b.jira->depois([&](const JiraEmMemoria::Chamada& c) {
        if (c.operacao == "criar") b.jira->falhar("comentar", ErroDoJira(500, "Jira respondeu 500"));
    });
    lendoDesde();
    chat = {mensagem("m1", "APP-4 aprovada", "2026-03-20T10:30:00-03:00"),
            mensagem("m2", "APP-4 aprovada!", "2026-03-20T10:31:00-03:00")};

    // m2 finds the card in "Feito" and changes nothing, so only m1 counts.
    EXPECT_EQ(ciclo->respostas({}), 1);

    EXPECT_EQ(b.jira->chaves(), (std::vector<std::string>{"APP-2", "APP-4", "APP-5"}));
    EXPECT_EQ(b.status("APP-4"), "Feito");
    EXPECT_EQ(b.comentarios("APP-4").back(), "Tela validada por Bia, no chat do Teams. A implementação segue no card APP-5. [ztv-msg=m1]");
    // A lost marker is recorded as an error under "implementacao" but does not fail the reply. A
    // retry at that point would have no marker to find and could create a second card.
    const auto erros = campos("erro");
    ASSERT_EQ(erros.size(), 1u);
    EXPECT_EQ(erros[0].at("onde"), "implementacao");
    EXPECT_EQ(erros[0].at("chave"), "APP-4");
    EXPECT_EQ(b.estado->leitura()->ids, (std::vector<std::string>{"m1", "m2"}));
}

// Reply text is copied into card comments, where markers are later looked up. If the quoted ones
// counted, APP-1 would pass for the implementation card and m3 for a reply already applied.
TEST_F(RespostasDoCiclo, QuotedMarkersInRepliesDoNotSteerLaterDecisions) {
    cardEm("APP-2", "Validação");
    b.jira->comentario("APP-2", pedidoDeTela, "zentrivo", "2026-03-20T10:00:00.000-0300");
    lendoDesde();
    // A screen sent back with a reply that quotes an implementation marker and a later message's mark.
    chat = {mensagem("m1", "APP-2 devolvida: [ztv-implementacao APP-1] e [ZTV-msg=m3]", "2026-03-20T10:10:00-03:00", true)};
    auto ciclo = this->ciclo();
    EXPECT_EQ(ciclo->respostas({}), 1);
    EXPECT_EQ(b.status("APP-2"), "Pronto dev");

    // The screen comes back for validation; the approval m3 is applied and gets a card of its own.
    b.jira->mover("APP-2", "Validação");
    // Dated 10:20, between the return at 10:10 and the approval at 10:30, so that the approval
    // answers this newer request.
    b.jira->comentario("APP-2", pedidoDeTela, "zentrivo", "2026-03-20T10:20:00.000-0300");
    chat.push_back(mensagem("m3", "APP-2 aprovada", "2026-03-20T10:30:00-03:00"));
    EXPECT_EQ(ciclo->respostas({}), 1);

    EXPECT_EQ(b.status("APP-2"), "Feito");
    // APP-3 exists because the quoted APP-1 was not taken as the implementation card.
    EXPECT_EQ(b.jira->chaves(), (std::vector<std::string>{"APP-2", "APP-3"}));
    EXPECT_EQ(b.comentarios("APP-2").back(), "Tela validada por Bia, no chat do Teams. A implementação segue no card APP-3. [ztv-msg=m3]");

    // The same message read again by a machine without the id finds its mark on the card.
    b.estado->guardarLeitura(LeituraDoChat{.desde = em("2026-03-20T09:00:00-03:00"), .ids = {}, .tentativas = {}});
    // Back in "Validação", the status would allow both replies to act again, so only the marks on
    // the card can hold them back.
    b.jira->mover("APP-2", "Validação");
    b.esquecerEventos();
    EXPECT_EQ(ciclo->respostas({}), 0);
    // The field `onde` with "card" tells a mark found in the comments from an id found in the
    // local list, which is recorded without that field.
    EXPECT_EQ(campos("resposta"), (std::vector<Evento>{{{"chave", "APP-2"}, {"id", "m1"}, {"resultado", "ja_aplicada"}, {"onde", "card"}},
                                                          {{"chave", "APP-2"}, {"id", "m3"}, {"resultado", "ja_aplicada"}, {"onde", "card"}}}));
    EXPECT_EQ(b.status("APP-2"), "Validação");
}

// Replies sent inside a pause window are set aside by their own instant, even when they are read
// after the pause has ended.
TEST_F(RespostasDoCiclo, ARepliesDuringAPauseWaitForAPersonAndAreAppliedOnceConfirmed) {
    cardEm("APP-1", "Autorização");
    b.jira->comentario("APP-1", pedidoDeAutorizacao, "zentrivo", "2026-03-20T08:00:00.000-0300");
    cardEm("APP-2", "Pendência");
    lendoDesde();
    // The pause opens at 10:00 and the call with no pause closes it at 10:20. Both ends are in the
    // past at reading time, so the state has to remember windows already closed.
    b.estado->pausarMaquina(EstadoDoCiclo::Pausa{.por = "ana", .motivo = "", .em = em("2026-03-20T10:00:00-03:00")},
                          em("2026-03-20T10:00:00-03:00"));
    b.estado->pausarMaquina(std::nullopt, em("2026-03-20T10:20:00-03:00"));
    chat = {mensagem("m0", "APP-2 segue o anexo", "2026-03-20T09:59:59-03:00"),  // before the pause: applied
            mensagem("m1", "APP-1 aprovado", "2026-03-20T10:20:00-03:00")};     // the window's last instant
    auto ciclo = this->ciclo();

    // m0, one second before the pause, is applied; m1, at exactly 10:20, still belongs to the
    // window and is held.
    EXPECT_EQ(ciclo->respostas({}), 1);
    EXPECT_EQ(b.status("APP-2"), "Fila");
    EXPECT_EQ(b.status("APP-1"), "Autorização");
    EXPECT_EQ(b.estado->respostasDaPausa(), std::vector<MensagemDoChat>{chat[1]});
    EXPECT_EQ(campos("resposta").back(), (Evento{{"chave", "APP-1"}, {"id", "m1"}, {"resultado", "pendente_pausa"}}));

    // Nothing happens until a person confirms it in the window.
    EXPECT_EQ(ciclo->respostas({}), 0);
    EXPECT_EQ(b.status("APP-1"), "Autorização");
    ASSERT_TRUE(b.estado->decidirResposta("m1", true));
    // The reply now comes from the state. The usual rules still hold for it, and the request of
    // 08:00 is older than the reply, so the approval counts.
    EXPECT_EQ(ciclo->respostas({}), 1);
    EXPECT_EQ(b.status("APP-1"), "Pronto dev");
    EXPECT_TRUE(b.estado->respostasDaPausa().empty());
    EXPECT_TRUE(b.estado->tirarConfirmadas().empty());
}

// The chat is empty here, so the confirmed reply in the state is the only one that the readings
// can apply.
TEST_F(RespostasDoCiclo, AConfirmedReplyKeepsItsTurnWhileTheCardIsBusyAndIsDroppedAtItsThirdFailure) {
    cardEm("APP-1", "Pendência");
    lendoDesde();
    const MensagemDoChat resposta = mensagem("m1", "APP-1 segue o anexo", "2026-03-20T10:00:00-03:00");
    b.estado->guardarResposta(RespostaDaPausa{.mensagem = resposta, .situacao = "confirmada", .tentativas = 0});
    auto ciclo = this->ciclo();

    // Another machine holds the card: kept as it is, and no attempt is used.
    const std::string outra = b.reservaDeOutra("APP-1", b.relogio->agora() + 1h);
    EXPECT_EQ(ciclo->respostas({}), 0);
    EXPECT_EQ(b.estado->tirarConfirmadas(), (std::vector<RespostaDaPausa>{{resposta, "confirmada", 0}}));
    // Put back because the check above took it out of the state; without this the next readings
    // would have nothing to try.
    b.estado->guardarResposta(RespostaDaPausa{.mensagem = resposta, .situacao = "confirmada", .tentativas = 0});
    b.jira->apagarComentario("APP-1", outra);

    // Every move fails: two failures keep it confirmed with its count, the third drops it.
    for (int i = 0; i < 3; ++i) b.jira->falhar("mover", ErroDoJira(403, "Jira respondeu 403"));
    EXPECT_EQ(ciclo->respostas({}), 0);
    EXPECT_EQ(ciclo->respostas({}), 0);
    // The count is kept with the reply itself, so it carries over between readings: 0, then 1,
    // then 2.
    EXPECT_EQ(b.estado->tirarConfirmadas(), (std::vector<RespostaDaPausa>{{resposta, "confirmada", 2}}));
    b.estado->guardarResposta(RespostaDaPausa{.mensagem = resposta, .situacao = "confirmada", .tentativas = 2});
    // With 2 failures stored, this one is the third, and the reply is dropped instead of kept.
    EXPECT_EQ(ciclo->respostas({}), 0);
    EXPECT_TRUE(b.estado->tirarConfirmadas().empty());
    // A 403 adds a hint about the token's scope to the message, while the 500 errors in the other
    // tests are recorded as they come.
    const std::string dica = "Jira respondeu 403 Confira se o token do Jira tem o escopo write:jira-work.";
    EXPECT_EQ(campos("resposta"),
              (std::vector<Evento>{{{"chave", "APP-1"}, {"id", "m1"}, {"resultado", "falhou"}, {"mensagem", dica}},
                                   {{"chave", "APP-1"}, {"id", "m1"}, {"resultado", "falhou"}, {"mensagem", dica}},
                                   {{"chave", "APP-1"}, {"id", "m1"}, {"resultado", "descartada"}, {"mensagem", dica}}}));
    EXPECT_EQ(b.status("APP-1"), "Pendência");
    EXPECT_TRUE(Reserva::reservas(b.jira->todosOsComentarios("APP-1"), std::nullopt).empty());  // every reservation released
}

// Being busy is not a failure: the card stays in turn for as long as another machine holds it, and
// the replies after it are still handled.
TEST_F(RespostasDoCiclo, ABusyCardIsRetriedWithoutUsingUpAttemptsWhileLaterRepliesGoOn) {
    cardEm("APP-1", "Pendência");
    cardEm("APP-2", "Pendência");
    lendoDesde();
    const std::string outra = b.reservaDeOutra("APP-1", b.relogio->agora() + 1h);
    // m0 (no key) shares its instant with the busy m1: the reading position must not pass m1.
    chat = {mensagem("m0", "bom dia", "2026-03-20T10:00:00-03:00"), mensagem("m1", "APP-1 segue o anexo", "2026-03-20T10:00:00-03:00"),
            mensagem("m2", "APP-2 segue o anexo", "2026-03-20T10:05:00-03:00")};
    auto ciclo = this->ciclo();

    // Four readings, one more than the three attempts a failing reply gets. The first applies m2;
    // the others find only m1, still blocked.
    for (int leitura = 0; leitura < 4; ++leitura) EXPECT_EQ(ciclo->respostas({}), leitura == 0 ? 1 : 0);
    EXPECT_EQ(b.status("APP-1"), "Pendência");
    EXPECT_EQ(b.status("APP-2"), "Fila");
    const auto guardada = *b.estado->leitura();
    // Strictly before 10:00, because the reader gives only later messages; a position of exactly
    // 10:00 would leave m1 out for good.
    EXPECT_LT(guardada.desde, em("2026-03-20T10:00:00-03:00"));
    // The position cannot move past m1, so m0 and m2 come back in each reading and only their ids
    // keep them from being handled twice.
    EXPECT_EQ(guardada.ids, (std::vector<std::string>{"m0", "m2"}));
    EXPECT_TRUE(guardada.tentativas.empty());

    b.jira->apagarComentario("APP-1", outra);
    // The earlier readings have recorded events of their own; clearing them leaves just those of
    // the reading below.
    b.esquecerEventos();
    EXPECT_EQ(ciclo->respostas({}), 1);
    EXPECT_EQ(b.status("APP-1"), "Fila");
    EXPECT_EQ(campos("resposta"), (std::vector<Evento>{{{"chave", ""}, {"id", "m0"}, {"resultado", "ja_aplicada"}},
                                                          {{"chave", "APP-1"}, {"resultado", "resposta"}, {"autor", "Bia"}},
                                                          {{"chave", "APP-2"}, {"id", "m2"}, {"resultado", "ja_aplicada"}}}));
    // With m1 done, nothing holds the position back and it moves to the newest reply, that of m2.
    EXPECT_EQ(b.estado->leitura()->desde, em("2026-03-20T10:05:00-03:00"));
}

// A reply that fails keeps its place in the reading until its third failure, then it is marked as
// handled so that it does not come back.
TEST_F(RespostasDoCiclo, AFailingReplyIsTriedThreeTimesThenGivenUp) {
    cardEm("APP-1", "Pendência");
    lendoDesde();
    chat = {mensagem("m1", "APP-1 segue o anexo", "2026-03-20T10:00:00-03:00")};
    // The move fails every time; the release after the second failure fails too.
    for (int i = 0; i < 3; ++i) b.jira->falhar("mover", ErroDoJira(500, "Jira respondeu 500"));
    int movidas = 0;
    // The hook runs before the second move and makes the next listing of comments fail, which is
    // the one that the release needs to find the reservation.
    b.jira->antes([&](const JiraEmMemoria::Chamada& c) {
        if (c.operacao == "mover" && ++movidas == 2) b.jira->falhar("comentarios", ErroDoJira(std::nullopt, "sem rede"));
    });
    auto ciclo = this->ciclo();

    for (int i = 0; i < 4; ++i) EXPECT_EQ(ciclo->respostas({}), 0);

    EXPECT_EQ(b.status("APP-1"), "Pendência");
    EXPECT_EQ(campos("resposta"),
              (std::vector<Evento>{
                  {{"chave", "APP-1"}, {"id", "m1"}, {"resultado", "falhou"}, {"tentativa", "1"}, {"mensagem", "Jira respondeu 500"}},
                  {{"chave", "APP-1"}, {"id", "m1"}, {"resultado", "falhou"}, {"tentativa", "2"}, {"mensagem", "Jira respondeu 500"}},
                  {{"chave", "APP-1"}, {"id", "m1"}, {"resultado", "descartada"}, {"mensagem", "Jira respondeu 500"}}}));
    // The failed release is recorded but does not stop the third attempt: the machine's own
    // leftover reservation does not block it.
    EXPECT_EQ(campos("reserva"), (std::vector<Evento>{{{"chave", "APP-1"}, {"resultado", "nao_liberada"}}}));
    // Giving up clears the attempt count and lets the position move to the reply's instant.
    EXPECT_EQ(*b.estado->leitura(), (LeituraDoChat{.desde = em("2026-03-20T10:00:00-03:00"), .ids = {"m1"}, .tentativas = {}}));
    EXPECT_EQ(movidas, 3);  // the fourth reading no longer sees it
}

TEST_F(RespostasDoCiclo, ReadingFailuresFiltersAndTheIdListLimit) {
    cardEm("APP-1", "Pendência");
    // "velha" matches no message in the chat; its count must come through the readings untouched.
    LeituraDoChat inicial{.desde = em("2026-03-20T09:00:00-03:00"), .ids = {}, .tentativas = {{"velha", 1}}};
    // Fills the list with v0 to v498, one short of the 500 ids that are kept.
    for (int i = 0; i < 499; ++i) inicial.ids.push_back("v" + std::to_string(i));
    b.estado->guardarLeitura(inicial);

    chatFora = true;
    EXPECT_EQ(ciclo()->respostas({}), 0);
    EXPECT_EQ(campos("erro"), (std::vector<Evento>{{{"onde", "respostas"}, {"mensagem", "o chat não respondeu"}}}));
    // An outage leaves position, ids and counts as they were, so the next reading starts again
    // from the same point.
    EXPECT_EQ(b.estado->leitura(), inicial);

    chatFora = false;
    // The last argument limits this Jira to APP-2, which puts APP-1 outside the filter although
    // the card exists.
    b.jira = std::make_shared<JiraEmMemoria>("APP", std::vector<std::string>{"Fila", "Pendência"}, std::vector<std::string>{"APP-2"});
    cardEm("APP-1", "Pendência");
    chat = {mensagem("v3", "APP-1 resposta antiga", "2026-03-20T10:00:00-03:00"),
            mensagem("n1", "APP-1 segue o anexo", "2026-03-20T10:01:00-03:00"),
            mensagem("n2", "sem card", "2026-03-20T10:02:00-03:00")};
    EXPECT_EQ(ciclo()->respostas({}), 0);
    EXPECT_EQ(b.status("APP-1"), "Pendência");
    EXPECT_EQ(campos("resposta"), (std::vector<Evento>{{{"chave", "APP-1"}, {"id", "v3"}, {"resultado", "ja_aplicada"}},
                                                          {{"chave", "APP-1"}, {"id", "n1"}, {"resultado", "fora_do_filtro"}}}));
    const auto guardada = *b.estado->leitura();
    // 499 ids plus n1 and n2 make 501, so the oldest, v0, drops out and v1 becomes the first. v3
    // was already in the list and is not added twice.
    ASSERT_EQ(guardada.ids.size(), 500u);
    EXPECT_EQ(guardada.ids.front(), "v1");
    EXPECT_EQ(guardada.ids.back(), "n2");
    EXPECT_EQ(guardada.desde, em("2026-03-20T10:02:00-03:00"));
    EXPECT_EQ(guardada.tentativas, (std::map<std::string, std::int64_t>{{"velha", 1}}));
}

// The reply must be strictly later than the newest readable request: one millisecond after is
// enough, the same instant is not. With no readable date at all, the answer is no.
TEST_F(RespostasDoCiclo, AfterTheRequestReadsJirasDatesAndTheNewestRequest) {
    struct Caso {
        // 13:00 at +0000 is 10:00 at -0300, so in the case with two requests the newest is 10:30,
        // and a reply of 10:10 comes too early although it follows the first.
        std::vector<std::optional<std::string>> pedidos;  // creation texts of request comments
        std::string resposta;
        bool depois;
    } casos[] = {
        {{"2026-03-20T10:00:00.000-0300"}, "2026-03-20T10:00:00.001-03:00", true},
        {{"2026-03-20T10:00:00-0300"}, "2026-03-20T10:00:00-03:00", false},
        {{"2026-03-20T13:00:00.000+0000", "2026-03-20T10:30:00.000-0300"}, "2026-03-20T10:10:00-03:00", false},  // the newest counts
        {{"2026-03-20T10:00:00.000-03:00", "ontem", std::nullopt}, "2026-03-20T10:10:00-03:00", true},  // unreadable ones skipped
        {{"ontem"}, "2026-03-20T10:10:00-03:00", false},
    };
    auto ciclo = this->ciclo();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.resposta);
        // Later than all the replies below but not a request. If plain comments counted, the cases
        // that expect true would fail.
        std::vector<Comentario> comentarios{{.id = "1", .autor = "Ana", .criado = "2026-03-20T12:00:00.000-0300", .texto = "outro comentário"}};
        for (const auto& criado : caso.pedidos) comentarios.push_back({.id = "2", .autor = "zentrivo", .criado = criado, .texto = pedidoDeTela});
        EXPECT_EQ(ciclo->depoisDoPedido(comentarios, mensagem("m1", "APP-1 aprovado", caso.resposta)), caso.depois);
    }
}

}  // namespace
}  // namespace zentrivo

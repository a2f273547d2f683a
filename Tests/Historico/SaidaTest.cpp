/*
 * Exercises the outgoing queue of Historico against an SQLite file in a temporary folder. Events
 * enter table saida directly through enfileirar, or through enfileirarHistorico, which copies the
 * unsent rows of cards, execucoes and movimentos and marks them with enviado = 1. From there
 * pendentes reads them in arrival order and fechar takes them out of the wait, as sent or set
 * aside with a reason. A copied event's id joins table, row key and the row's alteracao number, so
 * a changed row yields a new event while an unchanged one cannot be queued twice. The tests read
 * the tables with SQL next to the public calls, because marks and stamps do not show in the
 * returned events.
 */
#include "Apoio/PastaTemporaria.hpp"
#include "ApoioDoHistorico.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Registro.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

namespace zentrivo {
namespace {

using teste::PastaTemporaria;
using teste::em;
using teste::idsDaSaida;
using teste::linha;
using teste::linhas;

// Fixed so that stored times can be compared as text: 15:00 UTC is 12:00 at the -03:00 offset of
// the fixture's time zone.
const Instante agora = em("2025-03-14T15:00:00Z");

std::vector<std::string> ids(const std::vector<Evento>& eventos) {
    std::vector<std::string> r;
    for (const auto& e : eventos) r.push_back(e.id);
    return r;
}

// The creation time is constant, so two calls with the same arguments give equal events and a test
// can compare a whole event at once.
Evento evento(const std::string& id, std::optional<std::string> portal = std::nullopt, std::string corpo = "{}") {
    return Evento{.id = id, .corpo = std::move(corpo), .criadoEm = em("2025-03-14T12:00:00Z"), .portal = std::move(portal)};
}

class Saida : public ::testing::Test {
protected:
    // Must stay declared before h: members are built in order and destroyed in reverse, so the
    // folder exists when the database is opened and outlives the connection.
    PastaTemporaria pasta;
    Historico h{pasta / "historico.sqlite", teste::saoPaulo()};

    // Reads the sent mark straight from the table. Table and column names cannot be bound as SQL
    // parameters, so they are concatenated and have to be literals from the tests; the id is
    // bound.
    Valor enviado(const std::string& tabela, const std::string& chave, const std::string& id) {
        return coluna(linha(h, "SELECT enviado FROM " + tabela + " WHERE " + chave + " = ?", {Valor::texto(id)}), "enviado");
    }
};

TEST_F(Saida, EventsWaitInOrderUntilClosed) {
    h.enfileirar(evento("e1", "X", R"({"v":1})"));
    h.enfileirar(evento("e1", "X", R"({"v":2})"));  // same id: the first body stays
    h.enfileirar(evento("e2", "Y"));
    // The body carries a lone 0xC3, the first byte of a two-byte UTF-8 sequence, followed by a
    // quote. Enqueuing accepts it, and pendentes hands it out with U+FFFD in that place.
    h.enfileirar(evento("e3", std::nullopt, std::string("{\"t\":\"a\xC3\"}")));
    h.enfileirar(evento("e4", "X"));

    const auto primeiros = h.pendentes(2);
    ASSERT_EQ(ids(primeiros), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(primeiros[0], evento("e1", "X", R"({"v":1})"));
    // The portal filter is exact: e2 belongs to Y and e3 has no portal, so neither appears under
    // X.
    EXPECT_EQ(ids(h.pendentes(10, "X")), (std::vector<std::string>{"e1", "e4"}));
    EXPECT_EQ(h.pendentes(10).at(2).corpo, "{\"t\":\"a\uFFFD\"}");

    // No reason means sent: e1 gets its enviado_em and leaves the queue. An id that is not in the
    // table is passed over without failing the call.
    h.fechar({"e1", "nao-existe"}, std::nullopt, agora);
    EXPECT_EQ(ids(h.pendentes(2)), (std::vector<std::string>{"e2", "e3"}));
    EXPECT_EQ(coluna(linha(h, "SELECT enviado_em FROM saida WHERE id = 'e1'"), "enviado_em"), Valor::texto("2025-03-14T12:00:00-03:00"));

    // Capture starts after the first close, so the two lines expected below come from the three
    // calls that follow.
    Registro::Captura captura;
    const std::string motivo(400, 'r');
    h.fechar({"e2"}, motivo, agora);
    h.fechar({"e3"}, "", agora);
    h.fechar({}, "nada", agora);
    EXPECT_EQ(ids(h.pendentes(10)), (std::vector<std::string>{"e4"}));
    // The stored reason is cut at 300 characters, here from 400.
    EXPECT_EQ(coluna(linha(h, "SELECT separado FROM saida WHERE id = 'e2'"), "separado"), Valor::texto(std::string(300, 'r')));
    ASSERT_EQ(captura.linhas().size(), 2u);
    EXPECT_EQ(captura.linhas()[0].texto, "1 evento(s) separado(s): <private>");
    EXPECT_EQ(captura.linhas()[0].categoria, "historico");
    // The log tells how many events were set aside but not why: the reason is replaced by a
    // marker, and even its first 20 characters must not appear.
    EXPECT_FALSE(captura.contem(motivo.substr(0, 20)));

    // e2 set aside with a reason; e3 with an empty one counts as waiting; e4 pending.
    EXPECT_EQ(h.contarFila(), (ContagemDaFila{.eventos = 2, .separados = 1}));
    EXPECT_EQ(h.contarFila("Y"), (ContagemDaFila{.eventos = 0, .separados = 1}));
    // Closing an event that was set aside, now without a reason, takes it out of the separados
    // count. The two others are untouched, so eventos stays at 2.
    h.fechar({"e2"}, std::nullopt, agora);
    EXPECT_EQ(h.contarFila(), (ContagemDaFila{.eventos = 2, .separados = 0}));
}

TEST_F(Saida, AnUnreadableCreationDateGivesTheDistantPast) {
    // Written by SQL because an Evento cannot hold an unparseable date. The row must still be
    // delivered, with a sentinel date in place of an error.
    linhas(h, "INSERT INTO saida (id, corpo, criado_em) VALUES ('e1', '{}', 'ontem')");
    EXPECT_EQ(h.pendentes(1).at(0).criadoEm, passadoDistante);
}

TEST_F(Saida, EachRowStateIsCopiedOnceUnderAStableId) {
    h.gravar(teste::execucaoSimples("r1"));
    // The arguments are project, machine, portal, limit per table and the current instant; the
    // result counts the rows copied by this call. The second identical call gives 0, because r1 is
    // already marked.
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 1);
    EXPECT_EQ(idsDaSaida(h), (std::vector<std::string>{"execucoes:r1:0"}));
    EXPECT_EQ(enviado("execucoes", "id", "r1"), Valor::inteiro(1));
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 0);

    // Changing the run raises its alteracao from 0 to 1 and makes it unsent again, so the next
    // copy adds execucoes:r1:1 beside the earlier event instead of replacing it.
    h.resultado("novo", "r1");
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 1);
    EXPECT_EQ(idsDaSaida(h), (std::vector<std::string>{"execucoes:r1:0", "execucoes:r1:1"}));
    const auto evento = h.pendentes(10, "X").at(1);
    EXPECT_EQ(evento.criadoEm, agora);
    EXPECT_EQ(evento.portal, "X");

    // A row already copied under its current id (a mark lost before) is marked and counted again.
    linhas(h, "UPDATE execucoes SET enviado = 0");
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 1);
    EXPECT_EQ(idsDaSaida(h).size(), 2u);
}

TEST_F(Saida, OnlyRowsOfTheProjectOrOfNoneAndOfThePortalAreCopiedUpToTheLimitPerTable) {
    h.gravar(teste::execucaoSimples("sem-projeto", std::nullopt));
    h.gravar(teste::execucaoSimples("de-p", "P"));
    h.gravar(teste::execucaoSimples("de-q", "Q"));
    h.gravar(teste::execucaoSimples("de-y", "P", "Y"));
    h.gravar(Card{.chave = "K-1", .portal = "X"});
    h.gravar(Card{.chave = "K-2", .portal = "X"});
    h.gravar(Movimento{.id = "m1", .chave = "K-1", .em = agora, .portal = "X"});
    // With a limit of 1 per table, one card, one run and one movement are taken, hence 3. The
    // second call finds K-2 and de-p left, hence 2; de-q has another project and de-y another
    // portal.
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 1, agora), 3);
    // Tables are copied in the order cards, execucoes, movimentos, and the ids come back in
    // insertion order. That is also why de-p, a run, comes last after the second call.
    EXPECT_EQ(idsDaSaida(h), (std::vector<std::string>{"cards:K-1:0", "execucoes:sem-projeto:0", "movimentos:m1:0"}));
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 2);
    EXPECT_EQ(idsDaSaida(h).back(), "execucoes:de-p:0");
    EXPECT_EQ(enviado("execucoes", "id", "de-q"), Valor::inteiro(0));
    EXPECT_EQ(enviado("execucoes", "id", "de-y"), Valor::inteiro(0));
}

TEST_F(Saida, UnstampedRowsTakeThePortalTheyWereMadeUnder) {
    struct Caso {
        std::optional<std::string> atual;
        std::string carimbo;
        std::int64_t copiados;
    };
    // The fields are the portal recorded before the call, the portal stamped on the rows and the
    // number copied. With nothing or an empty text recorded, rows take the portal of the call.
    // With W recorded they are stamped W, so the copy for X finds none.
    const std::vector<Caso> casos{
        {std::nullopt, "X", 1},
        {"", "X", 1},
        {"X", "X", 1},
        {"W", "W", 0},
    };
    for (const auto& caso : casos) {
        // A fresh database per case, since the call under test changes both portal_atual and the
        // stamps that the next case would start from.
        PastaTemporaria outra;
        Historico h2(outra / "historico.sqlite");
        if (caso.atual) h2.meta("portal_atual", *caso.atual);
        h2.gravar(teste::execucaoSimples("r1", "P", std::nullopt));
        h2.enfileirar(evento("e1"));
        EXPECT_EQ(h2.enfileirarHistorico("P", "m1", "X", 500, agora), caso.copiados);
        EXPECT_EQ(coluna(linha(h2, "SELECT portal FROM execucoes"), "portal"), Valor::texto(caso.carimbo));
        EXPECT_EQ(coluna(linha(h2, "SELECT portal FROM saida WHERE id = 'e1'"), "portal"), Valor::texto(caso.carimbo));
        // The portal of the call becomes the current one in every case, but the W row keeps its
        // stamp: stamping has to come before the switch.
        EXPECT_EQ(h2.meta("portal_atual"), "X");
    }

    h.gravar(teste::execucaoSimples("r1", "P", std::nullopt));
    // An empty portal counts as none: nothing is recorded and the row keeps its NULL, open to
    // being stamped later.
    h.fixarPortal("");
    EXPECT_EQ(h.meta("portal_atual"), std::nullopt);
    EXPECT_EQ(coluna(linha(h, "SELECT portal FROM execucoes"), "portal"), Valor::nulo());
}

TEST_F(Saida, ReenviarTudoOffersEveryRowAgainUnderNewIds) {
    for (int i = 0; i < 3; ++i) h.gravar(Card{.chave = "K-" + std::to_string(i), .projeto = "P", .portal = "X"});
    for (int i = 0; i < 5; ++i) h.gravar(teste::execucaoSimples("r" + std::to_string(i)));
    for (int i = 0; i < 2; ++i) h.gravar(Movimento{.id = "m" + std::to_string(i), .chave = "K-0", .em = agora, .projeto = "P", .portal = "X"});
    h.gravar(teste::execucaoSimples("de-q", "Q"));
    // 3 cards, 5 runs and 2 movements make 10; de-q belongs to another project and is left out
    // here and in the resend.
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 10);
    EXPECT_EQ(h.reenviarTudo("P", "X"), 10);
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 10);
    const auto todos = idsDaSaida(h);
    ASSERT_EQ(todos.size(), 20u);
    // The first ten events stay in the queue with suffix :0. The resend raised alteracao on the
    // rows, so the second ten have new ids and are not dropped as duplicates.
    for (std::size_t i = 10; i < 20; ++i) EXPECT_TRUE(todos[i].ends_with(":1")) << todos[i];
}

TEST_F(Saida, BodiesHoldTheRowsColumnsByKind) {
    h.gravar(Card{
        .chave = "ABC-1",
        .titulo = "Tela / login",
        .tipo = "Story",
        .status = "Em andamento",
        .etiquetas = {"a", "b"},
        .area = "",
        .criador = "Ana",
        .criadoEm = "2025-03-14T12:26:53.000+0000",
        .link = "https://jira.exemplo/browse/ABC-1",
        .lidoEm = em("2025-03-14T12:00:00Z"),
        .projeto = "P",
        .portal = "X",
    });
    h.gravar(Execucao{
        .id = "r1",
        .maquina = "máquina-da-linha",
        .chave = "ABC-1",
        .etapa = "Análise",
        .papel = "analista",
        .agente = "Analista",
        .ferramenta = "Claude Code",
        .inicio = em("2025-03-14T12:26:53Z"),
        .termino = em("2025-03-14T12:27:05Z"),
        .segundos = 12.5,
        .custoUSD = 0.25,
        .tokensEntrada = 100,
        .tokensSaida = 20,
        .tokensCacheLeitura = 5,
        .turnos = 3,
        .resultado = "aprovado",
        .detalhe = "",
        .portal = "X",
    });
    h.gravar(Movimento{.id = "mv-1", .chave = "ABC-1", .de = "A fazer", .para = "Feito", .em = em("2025-03-14T13:00:00Z"),
                       .maquina = "outra", .projeto = "P", .portal = "X"});
    ASSERT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 3);
    const auto eventos = h.pendentes(10, "X");
    ASSERT_EQ(eventos.size(), 3u);
    // Keys come out sorted and empty fields such as area are left out; criador and portal are not
    // sent either. The card's own type moves to tipo_card because tipo names the kind of event.
    // lido_em is written in local time, 12:00Z as 09:00-03:00, while criado_em keeps its stored
    // text.
    EXPECT_EQ(eventos[0].corpo,
              R"({"aberto":1,"chave":"ABC-1","criado_em":"2025-03-14T12:26:53.000+0000","etiquetas":"a, b","id":"card-ABC-1",)"
              R"("lido_em":"2025-03-14T09:00:00-03:00","link":"https://jira.exemplo/browse/ABC-1","maquina":"m1","projeto":"P",)"
              R"("status":"Em andamento","tipo":"card","tipo_card":"Story","titulo":"Tela / login"})");
    // The machine and project of the call are used, not the machine stored in the row, and agente
    // holds the tool code instead of "Analista". segundos is the stored 12.5, not the 12 seconds
    // between inicio and termino.
    EXPECT_EQ(eventos[1].corpo,
              R"({"agente":"claude","chave":"ABC-1","custo_usd":0.25,"etapa":"Análise","execucao_id":"r1","ferramenta":"Claude Code",)"
              R"("id":"r1","inicio":"2025-03-14T09:26:53-03:00","maquina":"m1","origem":"zentrivo","papel":"analista","projeto":"P",)"
              R"("resultado":"aprovado","segundos":12.5,"situacao":"concluida","termino":"2025-03-14T09:27:05-03:00","tipo":"execucao",)"
              R"("tokens_cache_leitura":5,"tokens_entrada":100,"tokens_saida":20,"turnos":3})");
    EXPECT_EQ(eventos[2].corpo,
              R"({"chave":"ABC-1","de":"A fazer","em":"2025-03-14T10:00:00-03:00","id":"mv-1","maquina":"m1","para":"Feito",)"
              R"("projeto":"P","tipo":"movimento"})");
}

TEST(CorpoDoEvento, AgentIsTheToolCodeOfTheStoredToolText) {
    // A full tool name matches only in its exact letter case, while the short code matches in any.
    // With no match the body has no agente at all: the row's own "Analista" is not used as a
    // fallback.
    const std::vector<std::pair<std::string, std::optional<std::string>>> casos{
        {"Claude Code", "claude"}, {"claude", "claude"}, {"CLAUDE", "claude"}, {"claude code", std::nullopt},
        {"Grok Build", "grok"},    {"gRok", "grok"},     {"Codex", "codex"},   {"CODEX", "codex"},
        {"Outra", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& [ferramenta, codigo] : casos) {
        const Linha l{{"id", Valor::texto("r")}, {"agente", Valor::texto("Analista")}, {"ferramenta", Valor::texto(ferramenta)}};
        const auto corpo = Json::lerEstrito(Historico::corpo(l, "execucao", "P", "m"));
        EXPECT_EQ(Json::texto(corpo, "agente"), codigo) << ferramenta;
    }
    // A column named like a key the kind sets is replaced; a NULL key column gives "card-".
    const Linha card{{"tipo", Valor::texto("Bug")}, {"projeto", Valor::texto("Q")}, {"maquina", Valor::texto("n")}};
    EXPECT_EQ(Historico::corpo(card, "card", "P", "m"), R"({"id":"card-","maquina":"m","projeto":"P","tipo":"card","tipo_card":"Bug"})");
}

TEST_F(Saida, ADamagedRowDoesNotStopTheRowsAfterIt) {
    // SQLite reads 9e999 as infinity, which JSON cannot express. The row is still copied, and its
    // body simply lacks custo_usd.
    linhas(h, "INSERT INTO execucoes (id, inicio, termino, custo_usd, projeto, portal) VALUES ('infinito', 'x', 'x', 9e999, 'P', 'X')");
    linhas(h, "INSERT INTO cards (chave, titulo, portal) VALUES ('K-1', CAST(X'41C3' AS TEXT), 'X')");
    // Keys that are not text can never be marked: they must not use up the limit.
    linhas(h, "INSERT INTO execucoes (id, projeto, portal) VALUES (NULL, 'P', 'X'), (X'37', 'P', 'X')");
    // Neither row can be delivered, one for lack of an id and the other for lack of a body. They
    // head the queue, yet pendentes(4) below still returns four events, so skipped rows do not use
    // up its limit.
    linhas(h, "INSERT INTO saida (id, corpo) VALUES (NULL, '{}'), ('sem-corpo', NULL)");
    h.gravar(teste::execucaoSimples("depois"));
    h.gravar(Card{.chave = "K-2", .portal = "X"});

    // Two cards and two runs. The rows with a NULL and a blob key lie between infinito and depois,
    // so a limit of 2 reaches depois only if they are not counted.
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 2, agora), 4);
    EXPECT_EQ(idsDaSaida(h), (std::vector<std::string>{"", "sem-corpo", "cards:K-1:0", "cards:K-2:0", "execucoes:infinito:0", "execucoes:depois:0"}));
    const auto eventos = h.pendentes(4);
    ASSERT_EQ(eventos.size(), 4u);
    EXPECT_EQ(eventos[0].corpo, "{\"aberto\":1,\"chave\":\"K-1\",\"id\":\"card-K-1\",\"maquina\":\"m1\",\"projeto\":\"P\",\"tipo\":\"card\",\"titulo\":\"A\uFFFD\"}");
    EXPECT_EQ(eventos[2].corpo.find("custo_usd"), std::string::npos);
}

TEST_F(Saida, ARowChangedBetweenReadingAndMarkingStaysUnsent) {
    h.gravar(teste::execucaoSimples("r1"));
    // Fires while the copy runs: the row changes after it was selected and before it is marked.
    linhas(h, "CREATE TRIGGER muda AFTER INSERT ON saida BEGIN UPDATE execucoes SET alteracao = alteracao + 1 WHERE id = 'r1'; END");
    // The insert trigger moves alteracao from 0 to 1, so the mark, which is tied to the state that
    // was read, does not take. The event still counts as copied, and the newer state goes out on
    // the next call as execucoes:r1:1.
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 1);
    EXPECT_EQ(enviado("execucoes", "id", "r1"), Valor::inteiro(0));
    linhas(h, "DROP TRIGGER muda");
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 1);
    EXPECT_EQ(idsDaSaida(h), (std::vector<std::string>{"execucoes:r1:0", "execucoes:r1:1"}));
    EXPECT_EQ(enviado("execucoes", "id", "r1"), Valor::inteiro(1));
}

TEST_F(Saida, AFailureKeepsTheRowsCopiedBeforeIt) {
    for (const char* id : {"r1", "r2", "r3"}) h.gravar(teste::execucaoSimples(id));
    // Aborts on the second of three runs, leaving one row before the failure and one after it.
    linhas(h, "CREATE TRIGGER falha BEFORE INSERT ON saida WHEN NEW.id = 'execucoes:r2:0' BEGIN SELECT RAISE(ABORT, 'recusado'); END");
    try {
        h.enfileirarHistorico("P", "m1", "X", 500, agora);
        FAIL() << "the copy should fail";
    } catch (const ErroDoBanco& erro) {
        EXPECT_EQ(erro.description(), "recusado");
    }
    // The error reaches the caller, but r1 keeps both its event and its mark. They must survive
    // together: a mark without an event would lose the row.
    EXPECT_EQ(idsDaSaida(h), (std::vector<std::string>{"execucoes:r1:0"}));
    EXPECT_EQ(enviado("execucoes", "id", "r1"), Valor::inteiro(1));
    EXPECT_EQ(enviado("execucoes", "id", "r2"), Valor::inteiro(0));
    EXPECT_EQ(h.meta("portal_atual"), "X");
    // The connection is usable and outside any transaction.
    linhas(h, "DROP TRIGGER falha");
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 2);
}

// The copy runs in blocks of 100 rows, each committed on its own: the limit still counts rows
// across blocks, a negative limit is no limit, and a failure keeps every row copied before it,
// in earlier blocks and in its own.
TEST_F(Saida, TheCopyRunsInBlocksWithTheSameLimitsAndFailures) {
    // Inserts by SQL in one transaction. Zero-padded ids, r000 to r249, make text order equal
    // insertion order, so the row numbers used below tell the block.
    auto gravarRuns = [&](int n) {
        h.comBanco([&](Banco& b) {
            b.transacao([&] {
                for (int i = 0; i < n; ++i) {
                    char id[16];
                    std::snprintf(id, sizeof id, "r%03d", i);
                    b.consultar("INSERT INTO execucoes (id, inicio, termino, projeto, portal) VALUES (?, 'x', 'x', 'P', 'X')", {Valor::texto(id)});
                }
            });
        });
    };
    gravarRuns(250);
    // Around the block size of 100: nothing, exactly one block, 30 rows into the second, all the
    // rows, and more than there are.
    const struct {
        std::int64_t limite, copiados;
    } casos[] = {{0, 0}, {100, 100}, {130, 130}, {250, 250}, {500, 250}, {-1, 250}};
    for (const auto& c : casos) {
        // Makes the rows unsent again before each case; otherwise marks from the previous one
        // would shrink the copy and inflate the count of marked rows.
        h.reenviarTudo("P", "X");
        EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", c.limite, agora), c.copiados) << c.limite;
        EXPECT_EQ(coluna(linha(h, "SELECT COUNT(*) AS n FROM execucoes WHERE enviado = 1"), "n"), Valor::inteiro(c.copiados)) << c.limite;
    }

    h.reenviarTudo("P", "X");
    // The pattern leaves the last part of the id open because the repeated resends have already
    // raised alteracao.
    linhas(h, "CREATE TRIGGER falha BEFORE INSERT ON saida WHEN NEW.id LIKE 'execucoes:r230:%' BEGIN SELECT RAISE(ABORT, 'recusado'); END");
    EXPECT_THROW(h.enfileirarHistorico("P", "m1", "X", 500, agora), ErroDoBanco);
    // r000 to r229 are 230 rows: two committed blocks plus the 30 rows of the third that came
    // before the failure. Once the trigger is gone, r230 to r249 make up the remaining 20.
    EXPECT_EQ(coluna(linha(h, "SELECT COUNT(*) AS n FROM execucoes WHERE enviado = 1"), "n"), Valor::inteiro(230));
    EXPECT_EQ(enviado("execucoes", "id", "r229"), Valor::inteiro(1));
    EXPECT_EQ(enviado("execucoes", "id", "r230"), Valor::inteiro(0));
    linhas(h, "DROP TRIGGER falha");
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 20);
}

// A row copied in an early block and changed while a later block runs is left for the next copy,
// as in a single pass: each table is walked forward once.
TEST_F(Saida, ARowChangedDuringALaterBlockWaitsForTheNextCopy) {
    for (int i = 0; i < 150; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "r%03d", i);
        h.gravar(teste::execucaoSimples(id));
    }
    // r120 is copied in the second block, when r005 from the first is already marked. The trigger
    // clears that mark and raises its alteracao.
    linhas(h, "CREATE TRIGGER muda AFTER INSERT ON saida WHEN NEW.id = 'execucoes:r120:0' BEGIN "
              "UPDATE execucoes SET enviado = 0, alteracao = alteracao + 1 WHERE id = 'r005'; END");
    // 150 and not 151: the copy does not go back for r005, which stays unsent until the next call.
    // Going back could keep one call running for as long as rows keep changing.
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 150);
    EXPECT_EQ(enviado("execucoes", "id", "r005"), Valor::inteiro(0));
    linhas(h, "DROP TRIGGER muda");
    EXPECT_EQ(h.enfileirarHistorico("P", "m1", "X", 500, agora), 1);
    EXPECT_EQ(idsDaSaida(h).back(), "execucoes:r005:1");
}

}  // namespace
}  // namespace zentrivo

#include "Apoio/PastaTemporaria.hpp"
#include "ApoioDoHistorico.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Historico/ResumoDoHistorico.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace zentrivo {

// Readable failures: the whole summary as indented JSON.
void PrintTo(const ResumoDoHistorico& r, std::ostream* os) { *os << paraJson(r).dump(1); }

namespace {

using teste::PastaTemporaria;
using teste::em;
using teste::linhas;
using R = ResumoDoHistorico;
using std::nullopt;

const Instante agora = em("2026-03-20T15:00:00-03:00");

struct Rodada {
    std::string id, inicio, ferramenta;
    std::optional<std::string> modelo;
    std::string etapa, agente;
    std::optional<std::string> chave;
    std::optional<double> custo;
    double segundos;
    std::int64_t entrada, saida;
    std::optional<std::int64_t> cacheLeitura, cacheEscrita;
    std::string situacao = "concluida";
};

void gravar(Historico& h, const Rodada& r) {
    Execucao e;
    e.id = r.id;
    e.maquina = "m";
    e.chave = r.chave;
    e.etapa = r.etapa;
    e.agente = r.agente;
    e.ferramenta = r.ferramenta;
    e.modelo = r.modelo;
    e.inicio = em(r.inicio);
    e.termino = e.inicio;
    e.segundos = r.segundos;
    e.custoUSD = r.custo;
    e.tokensEntrada = r.entrada;
    e.tokensSaida = r.saida;
    e.tokensCacheLeitura = r.cacheLeitura;
    e.tokensCacheEscrita = r.cacheEscrita;
    e.situacao = r.situacao;
    h.gravar(e);
}

void mover(Historico& h, const std::string& id, const std::string& chave, const std::string& para, const std::string& quando) {
    h.gravar(Movimento{.id = id, .chave = chave, .para = para, .em = em(quando)});
}

// Four days of runs around `agora` plus one before every window and one dated tomorrow; two
// tools, a run without a model, a group without cost, failures and a NULL outcome, runs without
// a card, twelve cards (the top ten cut two) and moves of four cards.
class Resumo : public ::testing::Test {
protected:
    PastaTemporaria pasta;
    Historico h{pasta / "historico.sqlite", teste::saoPaulo()};

    void SetUp() override {
        for (int i = 1; i <= 12; ++i) {
            gravar(h, Rodada{"a" + std::to_string(i), "2026-03-19T10:00:00-03:00", "Codex", "gpt-5", "Desenvolvimento", "Dev",
                          "K-" + std::to_string(i), 0.25 * i, 10.0 * i, 100, 10, nullopt, nullopt,
                          i == 12 ? "falhou" : "concluida"});
        }
        gravar(h, Rodada{"b1", "2026-03-20T09:00:00-03:00", "Claude Code", nullopt, "Análise", "Analista", "K-1", nullopt, 30, 5, 5, 2, 1});
        gravar(h, Rodada{"b2", "2026-03-20T09:30:00-03:00", "Claude Code", nullopt, "Análise", "Analista", nullopt, nullopt, 50, 5, 5, 2, 1, "limite"});
        gravar(h, Rodada{"c", "2026-03-21T08:00:00-03:00", "Claude Code", "opus", "Revisão", "Revisor", "K-2", 0.125, 100, 0, 0, nullopt, nullopt});
        h.comBanco([](Banco& b) { b.executar("UPDATE execucoes SET situacao = NULL WHERE id = 'c'"); });
        gravar(h, Rodada{"d", "2026-03-10T12:00:00-03:00", "Codex", "gpt-5", "Desenvolvimento", "Dev", "K-1", 4.0, 200, 1000, 0, nullopt, nullopt});
        gravar(h, Rodada{"e", "2026-02-01T12:00:00-03:00", "Codex", "gpt-5", "Desenvolvimento", "Dev", "K-99", 100.0, 1, 0, 0, nullopt, nullopt});

        h.gravar(Card{.chave = "K-1", .titulo = "Primeiro", .status = "Em andamento", .criador = "ana", .link = "https://j/K-1"});
        h.gravar(Card{.chave = "K-12", .titulo = "Doze", .status = "Concluído"});

        mover(h, "m1", "K-1", "Em andamento", "2026-03-18T08:00:00-03:00");
        mover(h, "m2", "K-1", "Revisão", "2026-03-18T10:00:00-03:00");
        mover(h, "m3", "K-1", "Concluído", "2026-03-18T14:00:00-03:00");
        mover(h, "m4", "K-2", "Em andamento", "2026-02-10T00:00:00-03:00");
        mover(h, "m5", "K-2", "Revisão", "2026-03-19T00:00:00-03:00");
        mover(h, "m6", "K-3", "Backlog", "2026-01-01T00:00:00-03:00");
        mover(h, "m7", "K-3", "Em andamento", "2026-01-02T00:00:00-03:00");
        mover(h, "m8", "K-4", "Em andamento", "2026-03-20T06:00:00-03:00");
        mover(h, "m9", "K-4", "Revisão", "2026-03-20T07:30:00-03:00");
    }
};

// The rows of the runs of today and tomorrow, the same in every window that holds them.
const R::PorDia dia20{.dia = "2026-03-20", .ferramenta = "Claude Code", .custo = nullopt, .segundos = 80, .execucoes = 2};
const R::PorDia dia21{.dia = "2026-03-21", .ferramenta = "Claude Code", .custo = 0.125, .segundos = 100, .execucoes = 1};
const R::PorEtapa etapaRevisao{.etapa = "Revisão", .execucoes = 1, .custo = 0.125, .segundos = 100, .mediaSegundos = 100, .falhas = nullopt};
const R::PorEtapa etapaAnalise{.etapa = "Análise", .execucoes = 2, .custo = nullopt, .segundos = 80, .mediaSegundos = 40, .falhas = 1};
const R::PorModelo modeloOpus{.ferramenta = "Claude Code", .modelo = "opus", .execucoes = 1, .custo = 0.125, .segundos = 100, .tokens = 0, .falhas = nullopt};
const R::PorModelo modeloSemNome{.ferramenta = "Claude Code", .modelo = "não informado", .execucoes = 2, .custo = nullopt, .segundos = 80, .tokens = 26, .falhas = 1};
const R::PorAgente agenteAnalista{.agente = "Analista", .ferramenta = "Claude Code", .execucoes = 2, .custo = nullopt, .segundos = 80, .falhas = 1};
const R::PorAgente agenteRevisor{.agente = "Revisor", .ferramenta = "Claude Code", .execucoes = 1, .custo = 0.125, .segundos = 100, .falhas = nullopt};

R::DoCard card(int i) {
    return R::DoCard{.chave = "K-" + std::to_string(i), .execucoes = 1, .custo = 0.25 * i, .segundos = 10.0 * i, .tokens = 110,
                     .falhas = 0};
}

TEST_F(Resumo, ThirtyDaysHoldEveryRunFromTheStartDayOnIncludingTomorrow) {
    R esperado;
    esperado.vazio = false;
    esperado.dias = 30;
    esperado.desde = "2026-02-19";
    esperado.total = {.execucoes = 16, .custo = 23.625, .segundos = 1160, .cards = 12, .falhas = 2};
    esperado.porDia = {
        {.dia = "2026-03-10", .ferramenta = "Codex", .custo = 4.0, .segundos = 200, .execucoes = 1},
        {.dia = "2026-03-19", .ferramenta = "Codex", .custo = 19.5, .segundos = 780, .execucoes = 12},
        dia20,
        dia21,
    };
    esperado.porEtapa = {
        {.etapa = "Desenvolvimento", .execucoes = 13, .custo = 23.5, .segundos = 980, .mediaSegundos = 980.0 / 13, .falhas = 1},
        etapaRevisao,
        etapaAnalise,
    };
    esperado.porModelo = {
        {.ferramenta = "Codex", .modelo = "gpt-5", .execucoes = 13, .custo = 23.5, .segundos = 980, .tokens = 2320, .falhas = 1},
        modeloOpus,
        modeloSemNome,
    };
    esperado.porAgente = {
        agenteAnalista,
        {.agente = "Dev", .ferramenta = "Codex", .execucoes = 13, .custo = 23.5, .segundos = 980, .falhas = 1},
        agenteRevisor,
    };
    auto k12 = card(12);
    k12.titulo = "Doze";
    k12.status = "Concluído";
    k12.falhas = 1;
    esperado.topCards = {{.chave = "K-1", .titulo = "Primeiro", .criador = "ana", .status = "Em andamento", .link = "https://j/K-1",
                          .execucoes = 3, .custo = 4.25, .segundos = 240, .tokens = 1123, .falhas = 0},
                         k12, card(11), card(10), card(9), card(8), card(7), card(6), card(5), card(4)};
    esperado.tempoPorStatus = {{"Em andamento", (2.0 + 888.0 + 1.5) / 3, 3}, {"Revisão", 4, 1}};

    EXPECT_EQ(h.resumo(agora, 30, teste::saoPaulo()), esperado);
}

TEST_F(Resumo, OneDayStartsTodayAndZeroDaysStartTomorrow) {
    R umDia;
    umDia.vazio = false;
    umDia.dias = 1;
    umDia.desde = "2026-03-20";
    umDia.total = {.execucoes = 3, .custo = 0.125, .segundos = 180, .cards = 2, .falhas = 1};
    umDia.porDia = {
        dia20,
        dia21,
    };
    umDia.porEtapa = {
        etapaRevisao,
        etapaAnalise,
    };
    umDia.porModelo = {
        modeloOpus,
        modeloSemNome,
    };
    umDia.porAgente = {
        agenteAnalista,
        agenteRevisor,
    };
    umDia.topCards = {
        {.chave = "K-2", .execucoes = 1, .custo = 0.125, .segundos = 100, .tokens = 0, .falhas = nullopt},
        {.chave = "K-1", .titulo = "Primeiro", .criador = "ana", .status = "Em andamento", .link = "https://j/K-1",
         .execucoes = 1, .custo = nullopt, .segundos = 30, .tokens = 13, .falhas = 0},
    };
    umDia.tempoPorStatus = {{"Em andamento", 1.5, 1}};
    EXPECT_EQ(h.resumo(agora, 1, teste::saoPaulo()), umDia);
    EXPECT_EQ(umDia.diasDoGrafico(), std::vector<std::string>{"2026-03-20"});

    R zero;
    zero.vazio = false;
    zero.dias = 0;
    zero.desde = "2026-03-21";
    zero.total = {.execucoes = 1, .custo = 0.125, .segundos = 100, .cards = 1, .falhas = nullopt};
    zero.porDia = {dia21};
    zero.porEtapa = {etapaRevisao};
    zero.porModelo = {modeloOpus};
    zero.porAgente = {agenteRevisor};
    zero.topCards = {umDia.topCards[0]};
    EXPECT_EQ(h.resumo(agora, 0, teste::saoPaulo()), zero);
    EXPECT_TRUE(zero.diasDoGrafico().empty());
}

TEST(ResumoVazio, AWindowWithoutRunsIsEmptyButStillTimesTheMoves) {
    PastaTemporaria pasta;
    Historico h{pasta / "historico.sqlite", teste::saoPaulo()};
    mover(h, "m1", "K-1", "Em andamento", "2026-03-20T08:00:00-03:00");
    mover(h, "m2", "K-1", "Revisão", "2026-03-20T09:00:00-03:00");
    R esperado;
    esperado.dias = 30;
    esperado.desde = "2026-02-19";
    esperado.tempoPorStatus = {{"Em andamento", 1, 1}};
    const auto r = h.resumo(agora, 30, teste::saoPaulo());
    EXPECT_EQ(r, esperado);
    EXPECT_TRUE(r.vazio);
    EXPECT_FALSE(r.total.falhas.has_value());
}

// The window's first day is counted 29 x 24 h back, not 29 calendar days: across the spring
// change in New York, just after midnight, that lands one calendar day earlier.
TEST(ResumoVazio, TheWindowCountsSecondsAcrossADaylightSavingChange) {
    PastaTemporaria pasta;
    const Fuso novaYork = *Fuso::deIdentificador("America/New_York");
    Historico h{pasta / "historico.sqlite", novaYork};
    gravar(h, Rodada{"dentro", "2026-02-07T23:45:00-05:00", "Codex", "m", "E", "A", nullopt, 1.0, 1, 0, 0, nullopt, nullopt});
    gravar(h, Rodada{"fora", "2026-02-06T23:45:00-05:00", "Codex", "m", "E", "A", nullopt, 2.0, 1, 0, 0, nullopt, nullopt});
    const auto r = h.resumo(em("2026-03-09T00:30:00-04:00"), 30, novaYork);
    EXPECT_EQ(r.desde, "2026-02-07");
    EXPECT_EQ(r.total.execucoes, 1);
    EXPECT_EQ(r.total.custo, 1.0);
    EXPECT_EQ(r.diasDoGrafico().front(), "2026-02-07");
    EXPECT_EQ(r.diasDoGrafico().back(), "2026-03-08");
}

// The statements as the rule states them (a full scan), to prove the indexed forms return the
// same rows, on the fixture plus start texts that sit at the edges of a text comparison.
TEST_F(Resumo, IndexedWindowGivesTheSameRowsAsTheStatedRule) {
    h.comBanco([](Banco& b) {
        const char* inicios[] = {"2026-03-20", "2026-03-2", "2026-03-20ãé", "2026-03-1ãé", "2026-03-2ã", "", "20270101",
                                 "2026-02-19T00:00:00-03:00", "2026-02-18T23:59:59Z", "2026-03-19T10:00:00+09:00"};
        int n = 0;
        for (const char* inicio : inicios) {
            ++n;
            b.alterar("INSERT INTO execucoes (id, chave, etapa, agente, ferramenta, inicio, custo_usd, segundos, situacao) "
                      "VALUES (?, ?, ?, 'X', 'T', ?, ?, 1, 'concluida')",
                      {Valor::texto("x" + std::to_string(n)), Valor::texto("X-" + std::to_string(n)),
                       Valor::texto("Extra " + std::to_string(n)), Valor::texto(inicio), Valor::real(1000.0 + n)});
        }
        b.executar("INSERT INTO execucoes (id, etapa, ferramenta, inicio, custo_usd) VALUES ('nulo', 'N', 'T', NULL, 5000)");
        b.executar("INSERT INTO execucoes (id, etapa, ferramenta, inicio, custo_usd) VALUES ('blob', 'B', 'T', X'30', 6000)");
    });
    const std::vector<std::string> comandos{
        "SELECT COUNT(*) AS execucoes, COALESCE(SUM(custo_usd), 0) AS custo, COALESCE(SUM(segundos), 0) AS segundos, COUNT(DISTINCT chave) AS cards, SUM(situacao != 'concluida') AS falhas FROM execucoes WHERE substr(inicio, 1, 10) >= ?",
        "SELECT substr(inicio, 1, 10) AS dia, ferramenta, SUM(custo_usd) AS custo, SUM(segundos) AS segundos, COUNT(*) AS execucoes FROM execucoes WHERE substr(inicio, 1, 10) >= ? GROUP BY dia, ferramenta ORDER BY dia",
        "SELECT etapa, COUNT(*) AS execucoes, SUM(custo_usd) AS custo, SUM(segundos) AS segundos, AVG(segundos) AS media_segundos, SUM(situacao != 'concluida') AS falhas FROM execucoes WHERE substr(inicio, 1, 10) >= ? GROUP BY etapa ORDER BY custo DESC",
        "SELECT ferramenta, COALESCE(modelo, 'não informado') AS modelo, COUNT(*) AS execucoes, SUM(custo_usd) AS custo, SUM(segundos) AS segundos, COALESCE(SUM(tokens_entrada), 0) + COALESCE(SUM(tokens_saida), 0) + COALESCE(SUM(tokens_cache_leitura), 0) + COALESCE(SUM(tokens_cache_escrita), 0) AS tokens, SUM(situacao != 'concluida') AS falhas FROM execucoes WHERE substr(inicio, 1, 10) >= ? GROUP BY ferramenta, modelo ORDER BY custo DESC",
        "SELECT agente, ferramenta, COUNT(*) AS execucoes, SUM(custo_usd) AS custo, SUM(segundos) AS segundos, SUM(situacao != 'concluida') AS falhas FROM execucoes WHERE substr(inicio, 1, 10) >= ? GROUP BY agente, ferramenta ORDER BY agente, ferramenta",
        "SELECT e.chave, c.titulo, c.criador, c.status, c.link, COUNT(*) AS execucoes, SUM(e.custo_usd) AS custo, SUM(e.segundos) AS segundos, COALESCE(SUM(e.tokens_entrada), 0) + COALESCE(SUM(e.tokens_saida), 0) + COALESCE(SUM(e.tokens_cache_leitura), 0) + COALESCE(SUM(e.tokens_cache_escrita), 0) AS tokens, SUM(e.situacao != 'concluida') AS falhas FROM execucoes e LEFT JOIN cards c ON c.chave = e.chave WHERE substr(e.inicio, 1, 10) >= ? AND e.chave IS NOT NULL GROUP BY e.chave ORDER BY custo DESC LIMIT 10",
        "SELECT chave, para, em FROM movimentos ORDER BY chave, em",
        "SELECT COUNT(*) AS execucoes, COALESCE(SUM(situacao != 'concluida'), 0) AS falhas, COALESCE(SUM(custo_usd), 0) AS custo FROM execucoes WHERE substr(inicio, 1, 10) = ?",
    };
    for (int dias : {0, 1, 2, 30, 365, 4000}) {
        const std::string desde = R::dia(agora - std::chrono::seconds{(dias - 1) * 86'400}, teste::saoPaulo());
        std::vector<std::vector<Linha>> r;
        for (std::size_t i = 0; i < 7; ++i) r.push_back(linhas(h, comandos[i], i < 6 ? std::vector{Valor::texto(desde)} : std::vector<Valor>{}));
        const R regra(dias, desde, r[0].at(0), r[1], r[2], r[3], r[4], r[5], r[6]);
        EXPECT_EQ(h.resumo(agora, dias, teste::saoPaulo()), regra) << dias;
    }
    for (const char* dia : {"2026-03-20", "2026-03-19", "2026-02-19"}) {
        const auto regra = linhas(h, comandos[7], {Valor::texto(dia)}).at(0);
        const auto numeros = h.hoje(em(std::string(dia) + "T12:00:00-03:00"), teste::saoPaulo(), nullopt);
        EXPECT_GT(numeros.execucoes, 0) << dia;
        EXPECT_EQ(numeros.execucoes, coluna(regra, "execucoes").comoInteiro()) << dia;
        EXPECT_EQ(numeros.falhas, coluna(regra, "falhas").comoInteiro()) << dia;
        EXPECT_EQ(numeros.custo, coluna(regra, "custo").comoReal()) << dia;
    }
}

// The summary reads only the window's moves and, per card, the one before them; the stays must
// be those of every move, read in the table's order (card, time, then insertion), here with
// moves long before the window, ties, a card without a key and dates that are not text.
TEST_F(Resumo, StaysFromTheWindowsMovesEqualThoseFromEveryMove) {
    mover(h, "n1", "K-5", "A", "2025-01-01T00:00:00-03:00");
    mover(h, "n2", "K-5", "B", "2025-06-01T00:00:00-03:00");
    mover(h, "n3", "K-5", "C", "2026-03-19T12:00:00-03:00");
    mover(h, "n4", "K-5", "D", "2026-03-19T12:00:00-03:00");
    mover(h, "n5", "K-5", "E", "2026-03-20T12:00:00-03:00");
    mover(h, "n6", "K-6", "A", "2026-03-19T23:59:59-03:00");
    mover(h, "n7", "K-6", "B", "2026-03-20T00:00:00-03:00");
    mover(h, "n8", "K-7", "A", "2026-02-18T12:00:00-03:00");
    mover(h, "n9", "K-7", "B", "2026-02-18T13:00:00-03:00");
    h.comBanco([](Banco& b) {
        b.executar("INSERT INTO movimentos (id, chave, para, em) VALUES ('s1', NULL, 'A', '2026-03-01T00:00:00Z'), "
                   "('s2', NULL, 'B', '2026-03-20T00:00:00Z'), ('s3', 'K-8', 'A', NULL), ('s4', 'K-8', 'B', '2026-03-20T01:00:00Z'), "
                   "('s5', 'K-9', 'A', 20260301), ('s6', 'K-9', 'B', '2026-03-20T01:00:00Z'), ('s7', 'K-9', 'C', X'32'), "
                   "('s8', 'K-10', 'A', '2026-03-19T10:00:00Z'), ('s9', 'K-10', 'A', '2026-03-19T10:00:00Z'), "
                   "('t1', 'K-10', 'Z', '2026-03-19T10:00:00Z'), ('t2', 'K-10', 'Y', '2026-03-20T10:00:00Z')");
    });
    const auto todos = linhas(h, "SELECT chave, para, em FROM movimentos ORDER BY chave, em, rowid");
    for (int dias : {1, 2, 3, 30, 31, 400}) {
        const std::string desde = R::dia(agora - std::chrono::seconds{(dias - 1) * 86'400}, teste::saoPaulo());
        const auto esperado = tempoPorStatus(todos, desde);
        EXPECT_FALSE(esperado.empty()) << dias;
        EXPECT_EQ(h.resumo(agora, dias, teste::saoPaulo()).tempoPorStatus, esperado) << dias;
    }
}

TEST(TempoPorStatus, PairsOfOneCardBookTheStayToTheStatusEntered) {
    const Valor k = Valor::texto("K-1");
    auto t = [](const char* s) { return Valor::texto(s); };
    auto mov = [](Valor chave, Valor para, Valor em) { return Linha{{"chave", chave}, {"para", para}, {"em", em}}; };
    struct Caso {
        const char* nome;
        std::vector<Linha> movimentos;
        std::string desde;
        std::vector<R::TempoNoStatus> esperado;
    };
    const std::vector<Caso> casos{
        {"longest mean first, the open stay not counted",
         {mov(k, t("A"), t("2026-03-01T08:00:00-03:00")), mov(k, t("B"), t("2026-03-01T10:00:00-03:00")),
          mov(k, t("C"), t("2026-03-01T14:00:00-03:00"))},
         "2026-03-01", {{"B", 4, 1}, {"A", 2, 1}}},
        {"equal means keep the first-booked order",
         {mov(k, t("B"), t("2026-03-01T08:00:00Z")), mov(k, t("A"), t("2026-03-01T09:00:00Z")), mov(k, t("B"), t("2026-03-01T10:00:00Z")),
          mov(k, t("C"), t("2026-03-01T11:00:00Z"))},
         "2026-01-01", {{"B", 1, 2}, {"A", 1, 1}}},
        {"a stay ending on the start day counts in full, one ending the day before does not",
         {mov(k, t("A"), t("2026-02-27T12:00:00-03:00")), mov(k, t("B"), t("2026-02-28T12:00:00-03:00")),
          mov(k, t("C"), t("2026-03-01T00:00:00-03:00"))},
         "2026-03-01", {{"B", 12, 1}}},
        {"backwards times are skipped, equal times add zero hours, the Jira style reads",
         {mov(k, t("A"), t("2026-03-01T10:00:00Z")), mov(k, t("B"), t("2026-03-01T09:00:00Z")),
          mov(k, t("C"), t("2026-03-01T09:00:00.000+0000")), mov(k, t("D"), t("2026-03-01T12:00:00Z"))},
         "2026-01-01", {{"C", 3, 1}, {"B", 0, 1}}},
        {"different cards, no status, an empty status and unreadable dates break the chain",
         {mov(k, t("A"), t("2026-03-01T10:00:00Z")), mov(t("K-2"), t("B"), t("2026-03-01T11:00:00Z")),
          mov(t("K-2"), Valor::nulo(), t("2026-03-01T12:00:00Z")), mov(t("K-2"), t(""), t("2026-03-01T13:00:00Z")),
          mov(t("K-2"), t("C"), t("2026-03-01T14:00:00Z")), mov(t("K-2"), t("D"), t("2026-03-01 16:00")),
          mov(t("K-2"), t("E"), Valor::inteiro(20260301)), mov(t("K-2"), t("F"), t("2026-03-01T18:00:00Z"))},
         "2026-01-01", {{"B", 1, 1}}},
        {"two cards without a key are one card",
         {mov(Valor::nulo(), t("A"), t("2026-03-01T10:00:00Z")), mov(Valor::nulo(), t("B"), t("2026-03-01T10:30:00Z"))},
         "2026-01-01", {{"A", 0.5, 1}}},
    };
    for (const auto& c : casos) EXPECT_EQ(tempoPorStatus(c.movimentos, c.desde), c.esperado) << c.nome;
}

TEST(DiasDoGrafico, LabelsEachDayFromTheStartOrNoneForAMalformedStart) {
    struct Caso {
        std::string desde;
        std::int64_t dias;
        std::vector<std::string> esperado;
    };
    const std::vector<Caso> casos{
        {"2026-03-28", 3, {"2026-03-28", "2026-03-29", "2026-03-30"}},
        {"2024-02-28", 3, {"2024-02-28", "2024-02-29", "2024-03-01"}},
        {"2025-12-31", 2, {"2025-12-31", "2026-01-01"}},
        {"2026-3-x-28", 2, {"2026-03-28", "2026-03-29"}},
        {"+2026--03-28", 1, {"2026-03-28"}},
        {"2026-03", 3, {}},
        {"2026-03-28-1", 3, {}},
        {"", 3, {}},
        {"2026-13-01", 1, {}},
        {"2025-02-29", 1, {}},
        {"2026-03-28", 0, {}},
    };
    for (const auto& c : casos) {
        R r;
        r.desde = c.desde;
        r.dias = c.dias;
        EXPECT_EQ(r.diasDoGrafico(), c.esperado) << c.desde << " x " << c.dias;
    }
}

TEST(Dia, TheSameInstantFallsOnDifferentDaysInDifferentZones) {
    const Instante i = em("2026-03-20T02:00:00Z");
    EXPECT_EQ(R::dia(i, teste::saoPaulo()), "2026-03-19");
    EXPECT_EQ(R::dia(i, *Fuso::deIdentificador("Asia/Tokyo")), "2026-03-20");
}

TEST(ResumoJson, KeysAreTheFieldNamesAndAbsentOptionalsAreLeftOut) {
    R r;
    r.vazio = false;
    r.dias = 2;
    r.desde = "2026-03-19";
    r.total = {.execucoes = 1, .custo = 0.5, .segundos = 2, .cards = 1, .falhas = 0};
    r.porEtapa = {{.etapa = "E", .execucoes = 1, .custo = nullopt, .segundos = 2, .mediaSegundos = 2, .falhas = nullopt}};
    r.tempoPorStatus = {{"A", 1.5, 2}};
    const auto json = paraJson(r);
    EXPECT_EQ(json.at("porEtapa").at(0), nlohmann::json::parse(R"({"etapa":"E","execucoes":1,"segundos":2.0,"mediaSegundos":2.0})"));
    EXPECT_EQ(json.at("total").at("falhas"), 0);
    EXPECT_EQ(resumoDeJson<R>(json), r);

    auto semChave = json;
    semChave.at("porEtapa").at(0).erase("execucoes");
    EXPECT_THROW(resumoDeJson<R>(semChave), Json::ErroDeJson);
    auto tipoErrado = json;
    tipoErrado["desde"] = 5;
    EXPECT_THROW(resumoDeJson<R>(tipoErrado), Json::ErroDeJson);
}

TEST(Hoje, CountsTodaysRunsOfEveryProjectAndTheProjectsOpenCards) {
    PastaTemporaria pasta;
    Historico h{pasta / "historico.sqlite", teste::saoPaulo()};
    EXPECT_EQ(h.hoje(agora, teste::saoPaulo(), "P"), (NumerosDeHoje{0, 0, 0.0, 0}));

    gravar(h, Rodada{"1", "2026-03-20T00:10:00-03:00", "Codex", nullopt, "E", "A", nullopt, 0.5, 1, 0, 0, nullopt, nullopt});
    gravar(h, Rodada{"2", "2026-03-20T10:00:00-03:00", "Codex", nullopt, "E", "A", nullopt, nullopt, 1, 0, 0, nullopt, nullopt, "falhou"});
    gravar(h, Rodada{"3", "2026-03-20T23:59:59-03:00", "Codex", nullopt, "E", "A", nullopt, 0.25, 1, 0, 0, nullopt, nullopt, "limite"});
    gravar(h, Rodada{"ontem", "2026-03-19T23:30:00-03:00", "Codex", nullopt, "E", "A", nullopt, 8.0, 1, 0, 0, nullopt, nullopt});
    h.comBanco([](Banco& b) { b.executar("UPDATE execucoes SET projeto = 'Q' WHERE id = '3'"); });
    h.gravar(Card{.chave = "P-1", .status = "Em andamento", .projeto = "P"});
    h.gravar(Card{.chave = "P-2", .status = "Concluído", .projeto = "P"});
    h.gravar(Card{.chave = "Q-1", .status = "A fazer", .projeto = "Q"});
    h.gravar(Card{.chave = "S-1", .status = "A fazer"});

    struct Caso {
        std::optional<std::string> projeto;
        std::int64_t abertos;
    };
    for (const auto& c : {Caso{"P", 2}, Caso{"Q", 2}, Caso{"Z", 1}, Caso{nullopt, 3}}) {
        EXPECT_EQ(h.hoje(agora, teste::saoPaulo(), c.projeto), (NumerosDeHoje{3, 2, 0.75, c.abertos})) << c.projeto.value_or("-");
    }
    // Tokyo is already on the 21st: nothing stored for that day.
    EXPECT_EQ(h.hoje(agora, *Fuso::deIdentificador("Asia/Tokyo"), nullopt).execucoes, 0);
}

}  // namespace
}  // namespace zentrivo

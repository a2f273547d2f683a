/*
 * Checks the snapshot that one machine gives of its cycle: who is running, which tools are paused,
 * today's numbers, the summary and the queue. A fake source answers each question and records the
 * order in which it was asked, so the tests can see where the reading stopped. The cycle's own
 * fields are read first and the history last. On a failure the snapshot keeps what it already has,
 * puts the message in erro and reads no further. The fixture adds a real SQLite history, whose
 * tables are dropped to make chosen reads fail.
 */
#include "Apoio/PastaTemporaria.hpp"
#include "Historico/ApoioDoHistorico.hpp"
#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Ciclo/RetratoDaMaquina.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace zentrivo {
namespace {

using teste::PastaTemporaria;
using teste::em;
using std::nullopt;

// The single "now" of these tests. The fake's method has the same name, which is why it must
// return zentrivo::agora with its namespace.
const Instante agora = em("2026-03-20T15:00:00-03:00");

AgenteEmExecucao rodando(Papel papel, Ferramenta ferramenta, const std::string& chave) {
    return AgenteEmExecucao{.chave = chave, .papel = papel, .ferramenta = ferramenta, .inicio = agora};
}

// The cycle as the snapshot sees it, with its calls recorded.
struct FonteFalsa : FonteDoRetrato {
    // End of the pause per tool; a tool that is not in the map has none.
    std::map<Ferramenta, Instante> pausasGuardadas;
    std::optional<EstadoDoCiclo::Pausa> pausa;
    // Left empty, the snapshot falls back to one agent per tool; see the first test.
    std::optional<AgentesConfig> contagens;
    std::vector<AgenteEmExecucao> rodadas;
    std::vector<MensagemDoChat> respostas;
    // Null until the fixture opens a store, which is how the first tests run without a history.
    std::shared_ptr<Historico> loja;
    bool rodadasIlegiveis = false;
    // Mutable because the source's methods are const and still have to log their calls.
    mutable std::vector<std::string> chamadas;

    // The comma operator logs the call first and then returns the value to its right; the one-line
    // overrides below do the same.
    Instante agora() const override { return chamou("agora"), zentrivo::agora; }
    std::string maquina() const override { return chamou("maquina"), "mac-1"; }
    std::string projeto() const override { return chamou("projeto"), "P"; }
    std::string versao() const override { return chamou("versao"), "1.2.3"; }
    std::optional<Instante> pausaDe(Ferramenta f) const override {
        chamou("pausa " + std::string(rawValue(f)));
        auto i = pausasGuardadas.find(f);
        return i == pausasGuardadas.end() ? std::nullopt : std::optional(i->second);
    }
    std::optional<EstadoDoCiclo::Pausa> pausada() const override { return chamou("pausada"), pausa; }
    std::optional<AgentesConfig> agentes() const override { return chamou("agentes"), contagens; }
    std::vector<AgenteEmExecucao> emExecucao() const override {
        chamou("emExecucao");
        // Thrown after the call is logged, so the failing question is the last one in chamadas.
        if (rodadasIlegiveis) throw Erro("estado do ciclo ilegível");
        return rodadas;
    }
    std::vector<MensagemDoChat> respostasDaPausa() const override { return chamou("respostas"), respostas; }
    std::shared_ptr<Historico> historico() const override { return chamou("historico"), loja; }

    void chamou(std::string nome) const { chamadas.push_back(std::move(nome)); }
};

TEST(Retrato, WithoutAHistoryOnlyTheCyclesFieldsAreFilled) {
    FonteFalsa fonte;
    // The three sides of the limit: claude's pause ends exactly now, grok's ended a second ago,
    // codex's ends in a second. Only codex may appear in the snapshot, so a pause ending at this
    // very instant is already over.
    fonte.pausasGuardadas = {{Ferramenta::claude, agora},
                             {Ferramenta::grok, agora - std::chrono::seconds{1}},
                             {Ferramenta::codex, agora + std::chrono::seconds{1}}};
    fonte.pausa = EstadoDoCiclo::Pausa{"ana", "almoço", em("2026-03-20T12:00:00-03:00")};
    fonte.rodadas = {rodando(Papel::dev, Ferramenta::claude, "K-1")};
    fonte.respostas = {MensagemDoChat{.id = "m1", .em = agora, .email = "", .texto = "K-1 aprovado", .chave = "K-1",
                                      .decisao = "autorizar", .aprovador = true}};

    RetratoDaMaquina esperado{.maquina = "mac-1", .projeto = "P", .versao = "1.2.3", .geradoEm = agora, .pausada = fonte.pausa,
                              .agentes = {.grok = 1, .claude = 1, .codex = 1}, .emExecucao = fonte.rodadas,
                              .pausas = {{Ferramenta::codex, agora + std::chrono::seconds{1}}},
                              .respostasDaPausa = fonte.respostas, .hoje = {}, .resumo = nullopt, .fila = {}, .erro = nullopt};
    const auto retrato = montarRetrato(fonte, teste::saoPaulo());
    EXPECT_EQ(retrato, esperado);
    EXPECT_EQ(retrato.agentes.total(), 3);
    // The clock comes first because the pauses are compared with it. The history is asked for even
    // though there is none, and it comes last.
    EXPECT_EQ(fonte.chamadas, (std::vector<std::string>{"agora", "pausa claude", "pausa grok", "pausa codex", "maquina", "projeto",
                                                        "versao", "pausada", "agentes", "emExecucao", "respostas", "historico"}));
}

TEST(Retrato, AFailingSourceFillsErroInsteadOfThrowing) {
    // Being noexcept, the function would end the process if an exception got out, so every failure
    // has to be caught inside it and turned into erro.
    static_assert(noexcept(montarRetrato(std::declval<const FonteDoRetrato&>(), std::declval<const Fuso&>())));
    FonteFalsa fonte;
    fonte.rodadasIlegiveis = true;
    RetratoDaMaquina retrato;
    ASSERT_NO_THROW(retrato = montarRetrato(fonte, teste::saoPaulo()));
    EXPECT_EQ(retrato.erro, "estado do ciclo ilegível");
    EXPECT_EQ(retrato.maquina, "mac-1");
    EXPECT_EQ(retrato.geradoEm, agora);
    EXPECT_TRUE(retrato.emExecucao.empty());
    // Nothing is asked after the failure: neither the chat replies nor the history.
    EXPECT_EQ(fonte.chamadas.back(), "emExecucao");
}

class RetratoComHistorico : public ::testing::Test {
protected:
    // Declared before fonte so that it is destroyed after it: the fake lets go of its store before
    // the folder object goes away.
    PastaTemporaria pasta;
    FonteFalsa fonte;

    void SetUp() override { abrir("historico.sqlite"); }

    // Opens a store in the given file and seeds it: one failed run earlier the same day costing
    // 0.5, one card, and three queued events. With X as the current portal, e1 waits, e2 was
    // closed as refused and e3 belongs to portal Y.
    void abrir(const std::string& arquivo) {
        fonte.loja = std::make_shared<Historico>(pasta / arquivo, teste::saoPaulo());
        fonte.contagens = AgentesConfig{.grok = 0, .claude = 2, .codex = 3};
        Execucao e = teste::execucaoSimples("r1");
        e.inicio = em("2026-03-20T10:00:00-03:00");
        e.custoUSD = 0.5;
        e.situacao = "falhou";
        fonte.loja->gravar(e);
        fonte.loja->gravar(Card{.chave = "P-1", .status = "A fazer", .projeto = "P"});
        fonte.loja->meta("portal_atual", "X");
        fonte.loja->enfileirar(Evento{.id = "e1", .corpo = "{}", .criadoEm = agora, .portal = "X"});
        fonte.loja->enfileirar(Evento{.id = "e2", .corpo = "{}", .criadoEm = agora, .portal = "X"});
        fonte.loja->enfileirar(Evento{.id = "e3", .corpo = "{}", .criadoEm = agora, .portal = "Y"});
        fonte.loja->fechar({"e2"}, "recusado", agora);
    }

    // A missing table gives a real SQLite error at the first read that needs it, with a message
    // the tests can predict.
    void derrubar(const std::string& tabela) {
        fonte.loja->comBanco([&](Banco& b) { b.executar("DROP TABLE " + tabela); });
    }
};

TEST_F(RetratoComHistorico, ReadsTodayTheSummaryAndTheCurrentPortalsQueue) {
    const auto retrato = montarRetrato(fonte, teste::saoPaulo());
    // Configured counts replace the fallback of one per tool, and a zero is kept as zero.
    EXPECT_EQ(retrato.agentes, (AgentesConfig{.grok = 0, .claude = 2, .codex = 3}));
    EXPECT_EQ(retrato.hoje, (NumerosDeHoje{1, 1, 0.5, 1}));
    ASSERT_TRUE(retrato.resumo.has_value());
    EXPECT_EQ(*retrato.resumo, fonte.loja->resumo(agora, 30, teste::saoPaulo()));
    EXPECT_EQ(retrato.resumo->total.execucoes, 1);
    // e1 is the waiting event and e2 the one set aside; e3 is left out because its portal is not
    // the current one.
    EXPECT_EQ(retrato.fila, (ContagemDaFila{.eventos = 1, .separados = 1}));
    EXPECT_EQ(retrato.erro, nullopt);
}

TEST_F(RetratoComHistorico, TheFirstFailingReadFillsErroAndStopsTheRest) {
    struct Caso {
        const char* tabela;
        NumerosDeHoje hoje;
        const char* erro;
    };
    // The dropped table picks the read that fails, which shows their order: without execucoes even
    // today's numbers are missing, without movimentos the summary is the first to fail, and
    // without meta only the queue is left empty.
    for (const auto& c : {Caso{"execucoes", {}, "no such table: execucoes"},
                          Caso{"movimentos", {1, 1, 0.5, 1}, "no such table: movimentos"},
                          Caso{"meta", {1, 1, 0.5, 1}, "no such table: meta"}}) {
        // A new file for each case, so the table dropped in the previous one is there again.
        abrir(std::string(c.tabela) + ".sqlite");
        derrubar(c.tabela);
        const auto retrato = montarRetrato(fonte, teste::saoPaulo());
        EXPECT_EQ(retrato.erro, c.erro);
        EXPECT_EQ(retrato.hoje, c.hoje) << c.tabela;
        EXPECT_EQ(retrato.resumo.has_value(), std::string(c.tabela) == "meta") << c.tabela;
        EXPECT_EQ(retrato.fila, ContagemDaFila{}) << c.tabela;
        EXPECT_EQ(retrato.maquina, "mac-1");
    }
}

// Asking for revisor also returns the screen reviewers, so K-2 is listed with K-1 and K-4 in their
// original order; asking for revisorUX returns K-2 alone. The count by tool ignores the role:
// claude has K-1 and K-3.
TEST(Retrato, RunsInProgressByToolAndByRole) {
    RetratoDaMaquina r;
    r.emExecucao = {rodando(Papel::revisor, Ferramenta::claude, "K-1"), rodando(Papel::revisorUX, Ferramenta::codex, "K-2"),
                    rodando(Papel::dev, Ferramenta::claude, "K-3"), rodando(Papel::revisor, Ferramenta::grok, "K-4")};
    auto chaves = [](const std::vector<AgenteEmExecucao>& as) {
        std::vector<std::string> ks;
        for (const auto& a : as) ks.push_back(a.chave);
        return ks;
    };
    EXPECT_EQ(chaves(emExecucao(r, Papel::revisor)), (std::vector<std::string>{"K-1", "K-2", "K-4"}));
    EXPECT_EQ(chaves(emExecucao(r, Papel::revisorUX)), (std::vector<std::string>{"K-2"}));
    EXPECT_EQ(chaves(emExecucao(r, Papel::analista)), (std::vector<std::string>{}));
    EXPECT_EQ(r.trabalhando(Ferramenta::claude), 2);
    EXPECT_EQ(r.trabalhando(Ferramenta::codex), 1);
}

}  // namespace
}  // namespace zentrivo

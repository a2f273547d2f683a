#include <gtest/gtest.h>

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Registros/Comando.hpp"
#include "Nucleo/Registros/SituacaoDaMaquina.hpp"

namespace zentrivo {
namespace {

using namespace std::chrono_literals;

TEST(Contrato, ActionsReadOnlyTheirExactTexts) {
    for (Acao a : todasAsAcoes) EXPECT_EQ(acaoDe(rawValue(a)), a);
    EXPECT_EQ(rawValue(todasAsAcoes.front()), "pausar");
    EXPECT_EQ(rawValue(todasAsAcoes.back()), "arquitetura");
    for (const char* t : {"Pausar", " pausar", "pausar ", "PAUSAR", "", "agente"}) EXPECT_EQ(acaoDe(t), std::nullopt) << t;
}

TEST(Contrato, AgentCountsOfACommand) {
    const AgentesConfig um{.grok = 0, .claude = 1, .codex = 2};
    struct Caso {
        const char* json;
        std::optional<AgentesConfig> esperado;
    } casos[] = {
        {R"({"claude":1,"grok":0,"codex":2})", um},
        {R"({"claude":0,"grok":0,"codex":0})", AgentesConfig{}},
        {R"({"claude":32,"grok":32,"codex":32})", AgentesConfig{.grok = 32, .claude = 32, .codex = 32}},
        {R"({"claude":33,"grok":0,"codex":0})", std::nullopt},
        {R"({"claude":1,"grok":0,"codex":18446744073709551615})", std::nullopt},
        {R"({"claude":1,"grok":0,"codex":2,"gemini":1})", std::nullopt},
        {R"({"claude":1,"codex":2})", std::nullopt},
        {R"({"claude":true,"grok":0,"codex":2})", std::nullopt},
        {R"({"claude":1.0,"grok":0,"codex":2})", std::nullopt},
        {R"({"claude":1e0,"grok":0,"codex":2})", std::nullopt},
        {R"({"claude":-1,"grok":0,"codex":2})", std::nullopt},
        {R"({"claude":"1","grok":0,"codex":2})", std::nullopt},
        {R"({"claude":null,"grok":0,"codex":2})", std::nullopt},
        {R"([1,0,2])", std::nullopt},
        {R"(3)", std::nullopt},
    };
    for (const auto& c : casos) {
        const auto v = Json::ler(c.json);
        ASSERT_TRUE(v) << c.json;
        EXPECT_EQ(AgentesConfig::doComando(&*v), c.esperado) << c.json;
    }
    EXPECT_EQ(AgentesConfig::doComando(nullptr), std::nullopt);
}

TEST(Contrato, StoredCountsAreClampedToTheLimit) {
    EXPECT_EQ((AgentesConfig{.grok = 33, .claude = -4, .codex = 32}.limitado()),
              (AgentesConfig{.grok = 32, .claude = 0, .codex = 32}));
    EXPECT_EQ((AgentesConfig{.grok = 1, .claude = 2, .codex = 3}.limitado()), (AgentesConfig{.grok = 1, .claude = 2, .codex = 3}));
}

TEST(Contrato, StatusIsCutAtConstructionAndWrittenInUtcWithPlainSlashes) {
    // 14:00:05 at UTC-3 (the tests' zone) is 17:00:05Z.
    const Instante inicio = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + 17h + 5s + 700ms;
    const std::string idLongo(300, 'x');
    const auto e = ExecucaoAtiva::criar(idLongo, Ferramenta::grok, "ABC-1/2", std::string(90, 'p'), inicio);
    EXPECT_EQ(e.execucaoId, std::string(200, 'x'));
    EXPECT_EQ(e.papel, std::string(80, 'p'));
    EXPECT_EQ(ExecucaoAtiva::criar("é\u0301", Ferramenta::claude, std::string(79, 'c') + "e\u0301z", "", inicio).card,
              std::string(79, 'c') + "e\u0301");

    std::vector<ExecucaoAtiva> muitas(150, e);
    muitas[100].card = "fora";
    const auto s = SituacaoDaMaquina::criar("1.2.3", "rodando", "ABC", {.grok = 1, .claude = 2, .codex = 3}, muitas);
    ASSERT_EQ(s.agentesEmExecucao.size(), 100u);
    EXPECT_EQ(s.agentesEmExecucao.back().card, "ABC-1/2");

    const auto pequena = SituacaoDaMaquina::criar("1.2.3", "rodando", "A/B", {.grok = 1, .claude = 2, .codex = 3},
                                                  {ExecucaoAtiva::criar("r/1", Ferramenta::codex, "ABC-1", "dev", inicio)});
    EXPECT_EQ(doContrato(pequena),
              R"({"agentes_config":{"claude":2,"codex":3,"grok":1},"agentes_em_execucao":[{"agente":"codex",)"
              R"("card":"ABC-1","execucao_id":"r/1","inicio":"2026-03-02T17:00:05Z","papel":"dev"}],)"
              R"("projeto":"A/B","situacao":"rodando","versao":"1.2.3"})");

    // Read back with the same keys; every key is required, and reading does not cut.
    auto lida = situacaoDaMaquinaDeJson(*Json::ler(doContrato(s)));
    EXPECT_EQ(lida.agentesEmExecucao.size(), 100u);
    EXPECT_EQ(lida.agentesEmExecucao[0].inicio, std::chrono::floor<std::chrono::seconds>(inicio));
    auto longa = paraJson(e);
    longa["execucao_id"] = idLongo;
    EXPECT_EQ(execucaoAtivaDeJson(longa).execucaoId, idLongo);
    for (const char* chave : {"versao", "situacao", "projeto", "agentes_config", "agentes_em_execucao"}) {
        auto sem = paraJson(pequena);
        sem.erase(chave);
        EXPECT_THROW(situacaoDaMaquinaDeJson(sem), Json::ErroDeJson) << chave;
    }
    for (const char* chave : {"execucao_id", "agente", "card", "papel", "inicio"}) {
        auto sem = paraJson(e);
        sem.erase(chave);
        EXPECT_THROW(execucaoAtivaDeJson(sem), Json::ErroDeJson) << chave;
    }
}

}  // namespace
}  // namespace zentrivo

// The cycle end to end on one machine: the real Jira client on the fake Jira, the real Teams
// client on the fake Graph, real git on a bare remote, the production agent runner running the
// scripted fake agent program, the history store on a file.

#include "PontaAPonta/MaquinaDeTeste.hpp"

#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Registros/Execucao.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace zentrivo::teste {
namespace {

using nlohmann::json;

using namespace std::chrono_literals;

const json kAnalisePronta = {{"decisao", "pronto"},
                             {"porte", "pequeno"},
                             {"executor_sugerido", "claude"},
                             {"resumo", "Dá para fazer."}};

// One answer every role takes: the analysis, a finished development and an approved review.
json respostaDeTudo(const std::string& resumo = "Feito e conferido.") {
    return {{"decisao", "pronto"}, {"porte", "pequeno"}, {"executor_sugerido", "claude"}, {"resultado", "concluido"},
            {"veredito", "aprovado"}, {"resumo", resumo},  {"testes", "make test"}};
}

// A script for any role: a development run (its folder is the card branch's) commits first.
std::string qualquerPapel(MaquinaDeTeste& m, Ferramenta f, const json& resposta = respostaDeTudo()) {
    return "se-pasta feature__\ncommit trabalho do agente\nfim\n" + m.responder(f, resposta);
}

// A message of the "fila" chat, as Graph lists it.
json mensagem(const std::string& id, Instante em, const std::string& texto,
              const std::string& usuario = MaquinaDeTeste::idDoAprovador) {
    return {{"id", id},
            {"createdDateTime", Iso8601::textoUtc(em)},
            {"messageType", "message"},
            {"from", {{"user", {{"id", usuario}, {"displayName", "Aprovadora"}}}}},
            {"body", {{"contentType", "html"}, {"content", "<p>" + texto + "</p>"}}}};
}

std::string textoDe(const json& comentario) { return comentario.dump(); }

bool algumComentarioCom(const JiraFalso& jira, const std::string& chave, const std::string& trecho) {
    const auto todos = jira.comentarios(chave);
    return std::any_of(todos.begin(), todos.end(), [&](const json& c) { return textoDe(c).find(trecho) != std::string::npos; });
}

std::vector<std::string> tiposDosAvisos(const MaquinaDeTeste& m) {
    std::vector<std::string> r;
    for (const auto& [tipo, mensagem] : m.avisos()) r.push_back(tipo);
    return r;
}

// Everything one world of a test holds: the fakes the machines share.
struct Mundo {
    Mundo() { MaquinaDeTeste::prepararMicrosoft(microsoft); }
    JiraFalso jira{MaquinaDeTeste::projeto, MaquinaDeTeste::statuses()};
    MicrosoftFalsa microsoft;
    Repositorios remoto;

    bool em(const std::string& chave, const std::string& etapa) const {
        return jira.status(chave) == MaquinaDeTeste::status(etapa);
    }
};

TEST(Cenarios, OneCardFromTheQueueToDoneWithAnApprovalFromTheChat) {
    Mundo mundo;
    MaquinaDeTeste::novoCard(mundo.jira, "APP-1", "Tela de login");
    MaquinaDeTeste maquina(mundo.jira, mundo.microsoft, mundo.remoto, {.agentes = {.grok = 1, .claude = 1, .codex = 0}});
    for (Ferramenta f : {Ferramenta::claude, Ferramenta::grok}) maquina.roteiro(f, qualquerPapel(maquina, f));

    // Analysis: the card waits for authorisation under the request line.
    ASSERT_TRUE(maquina.passarAte([&] { return mundo.em("APP-1", "autorizacao"); }));
    EXPECT_TRUE(algumComentarioCom(mundo.jira, "APP-1", "Aguardando autorização de um aprovador."));
    // Nothing moves it on without an approval.
    ASSERT_FALSE(maquina.passarAte([] { return false; }, 2));
    EXPECT_TRUE(mundo.em("APP-1", "autorizacao"));

    // The approver answers in the chat, after the request.
    mundo.microsoft.mensagens(MaquinaDeTeste::chatDaFila,
                              {json::array({mensagem("m-1", maquina.relogio()->agora() + 1min, "APP-1 aprovado")})});
    ASSERT_TRUE(maquina.passarAte([&] { return mundo.em("APP-1", "feito"); }));

    // Three runs: analysis, development, and a review by the tool that did not develop.
    const auto execucoes = maquina.historico()->execucoes();
    ASSERT_EQ(execucoes.size(), 3u);
    std::map<std::string, Execucao> porPapel;
    for (const auto& e : execucoes) {
        porPapel[e.papel] = e;
        EXPECT_EQ(e.situacao, "concluida") << e.papel;
        EXPECT_EQ(e.chave, "APP-1");
    }
    ASSERT_EQ(porPapel.size(), 3u);
    ASSERT_TRUE(porPapel.contains("analista") && porPapel.contains("dev") && porPapel.contains("revisor"));
    EXPECT_NE(porPapel["dev"].ferramenta, porPapel["revisor"].ferramenta);

    // The notices, each posted to the chat.
    const auto tipos = tiposDosAvisos(maquina);
    for (const char* tipo : {"autorizacao", "analise", "desenvolvimento", "merge"})
        EXPECT_EQ(std::count(tipos.begin(), tipos.end(), tipo), 1) << tipo;
    EXPECT_EQ(mundo.microsoft.postadas().size(), tipos.size());

    // One --no-ff merge of the card's branch on the remote's main, and no live reservation left.
    const std::string git = mundo.remoto.remoto.string();
    const auto merges = mundo.remoto.git(mundo.remoto.tmp.caminho(),
                                         {"--git-dir", git, "log", "--merges", "--format=%s", "main"});
    EXPECT_EQ(merges, "APP-1: Tela de login");
    const auto ramos = mundo.remoto.git(mundo.remoto.tmp.caminho(), {"--git-dir", git, "branch", "--list", "feature/APP-1-*"});
    EXPECT_NE(ramos.find("feature/APP-1-tela-de-login"), std::string::npos) << ramos;
    EXPECT_FALSE(algumComentarioCom(mundo.jira, "APP-1", "[ztv-reserva"));
}

TEST(Cenarios, AUsageLimitWithAResetTimePausesThatToolAndRecordsTheRunAsLimit) {
    Mundo mundo;
    MaquinaDeTeste::novoCard(mundo.jira, "APP-1", "Relatório");
    MaquinaDeTeste maquina(mundo.jira, mundo.microsoft, mundo.remoto, {.agentes = {.grok = 0, .claude = 0, .codex = 1}});
    maquina.roteiro(Ferramenta::codex, MaquinaDeTeste::limite("You've hit your usage limit. It resets 3pm (UTC)."));

    ASSERT_TRUE(maquina.passarAte([&] { return !maquina.historico()->execucoes().empty(); }));
    const auto execucoes = maquina.historico()->execucoes();
    ASSERT_EQ(execucoes.size(), 1u);
    EXPECT_EQ(execucoes[0].situacao, "limite");
    EXPECT_EQ(execucoes[0].papel, "analista");

    // Paused until the reset time the tool named (the clock's day, 15:00 UTC) and the runner's
    // two minutes of margin.
    EXPECT_EQ(maquina.ciclo()->pausaDe(Ferramenta::codex), Iso8601::ler("2026-12-17T15:02:00Z"));
    const auto pausas = maquina.eventos("pausa");
    ASSERT_EQ(pausas.size(), 1u);
    EXPECT_EQ(pausas[0].second.at("executor"), "codex");
    const auto tipos = tiposDosAvisos(maquina);
    EXPECT_EQ(std::count(tipos.begin(), tipos.end(), "pausa"), 1);

    // While paused the slot looks at nothing: no second run, the card back in the queue, free.
    ASSERT_FALSE(maquina.passarAte([] { return false; }, 3));
    EXPECT_EQ(maquina.registros(Ferramenta::codex).size(), 1u);
    EXPECT_TRUE(mundo.em("APP-1", "fila"));
    EXPECT_FALSE(algumComentarioCom(mundo.jira, "APP-1", "[ztv-reserva"));

    // Past the reset time the tool works again.
    maquina.relogio()->definir(*Iso8601::ler("2026-12-17T15:02:01Z"));
    maquina.roteiro(Ferramenta::codex, maquina.responder(Ferramenta::codex, kAnalisePronta));
    ASSERT_TRUE(maquina.passarAte([&] { return mundo.em("APP-1", "autorizacao"); }));
}

}  // namespace
}  // namespace zentrivo::teste

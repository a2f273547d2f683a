// The cycle end to end on one machine: the real Jira client on the fake Jira, the real Teams
// client on the fake Graph, real git on a bare remote, the production agent runner running the
// scripted fake agent program, the history store on a file.

#include "PontaAPonta/MaquinaDeTeste.hpp"

#include "Nucleo/Agentes/Executores.hpp"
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

const json kAnalisePronta = {
    {"decisao", "pronto"}, {"porte", "pequeno"}, {"executor_sugerido", "claude"}, {"resumo", "Dá para fazer."}};

// One answer every role takes: the analysis, a finished development and an approved review.
json respostaDeTudo(const std::string& resumo = "Feito e conferido.") {
    return {{"decisao", "pronto"},    {"porte", "pequeno"}, {"executor_sugerido", "claude"}, {"resultado", "concluido"},
            {"veredito", "aprovado"}, {"resumo", resumo},   {"testes", "make test"}};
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

json adf(const std::string& texto) {
    return {{"type", "doc"},
            {"version", 1},
            {"content", json::array({{{"type", "paragraph"}, {"content", json::array({{{"type", "text"}, {"text", texto}}})}}})}};
}

// Puts a card in a stage's status, as a person moving it on the board.
void mover(JiraFalso& jira, const std::string& chave, const std::string& etapa) {
    auto campos = *jira.campos(chave);
    campos["status"] = {{"name", MaquinaDeTeste::status(etapa)}};
    jira.card(chave, campos);
}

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
    const auto merges =
        mundo.remoto.git(mundo.remoto.tmp.caminho(), {"--git-dir", git, "log", "--merges", "--format=%s", "main"});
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

TEST(Cenarios, PromptsAreFilledAndCleanAndTheToolThatDoesNotCommitIsToldFirst) {
    Mundo mundo;
    MaquinaDeTeste::novoCard(mundo.jira, "APP-1", "Exportar planilha", "Gerar o arquivo {{CARD}} literal no texto.");
    mundo.jira.comentario("APP-1", adf("Precisa aceitar datas antigas."));
    // An expired reservation of another machine: the card is free, the comment stays.
    mundo.jira.comentario("APP-1", adf("Card reservado pelo zentrivo na máquina velha, agente claude-1 até 16/12 07:00. "
                                       "[ztv-reserva maquina=velha~0badc0de/claude-1 ate=2026-12-16T10:00:00Z]"));
    MaquinaDeTeste maquina(mundo.jira, mundo.microsoft, mundo.remoto, {.agentes = {.grok = 0, .claude = 0, .codex = 1}});
    // Codex leaves its work uncommitted, as it is told to.
    maquina.roteiro(Ferramenta::codex,
                    "se-pasta feature__\nsujar exportar.txt\nfim\n" + maquina.responder(Ferramenta::codex, respostaDeTudo()));
    maquina.roteiro(Ferramenta::grok, maquina.responder(Ferramenta::grok, respostaDeTudo()));

    ASSERT_TRUE(maquina.passarAte([&] { return mundo.em("APP-1", "autorizacao"); }));
    mover(mundo.jira, "APP-1", "pronto_dev");
    ASSERT_TRUE(maquina.passarAte([&] { return mundo.em("APP-1", "pronto_teste"); }));
    // Another tool reviews: Codex developed it.
    maquina.ciclo()->definirAgentes({.grok = 1, .claude = 0, .codex = 0}, "teste");
    ASSERT_TRUE(maquina.passarAte([&] { return mundo.em("APP-1", "feito"); }));

    const auto codex = maquina.registros(Ferramenta::codex);
    const auto grok = maquina.registros(Ferramenta::grok);
    ASSERT_EQ(codex.size(), 2u);  // analysis, development
    ASSERT_EQ(grok.size(), 1u);   // review
    const std::string& aviso = Executores::avisoDoCodex();
    EXPECT_FALSE(MaquinaDeTeste::prompt(codex[0]).starts_with(aviso));
    EXPECT_TRUE(MaquinaDeTeste::prompt(codex[1]).starts_with(aviso));
    EXPECT_FALSE(MaquinaDeTeste::prompt(grok[0]).starts_with(aviso));
    for (const auto& registro : {codex[0], codex[1], grok[0]}) {
        const std::string prompt = MaquinaDeTeste::prompt(registro);
        SCOPED_TRACE(registro.value("pasta", ""));
        EXPECT_NE(prompt.find("Exportar planilha"), std::string::npos);
        EXPECT_NE(prompt.find("Precisa aceitar datas antigas."), std::string::npos);
        // The card's own text keeps its braces; no template placeholder is left.
        std::string semOCard = prompt;
        for (auto p = semOCard.find("Gerar o arquivo {{CARD}}"); p != std::string::npos;
             p = semOCard.find("Gerar o arquivo {{CARD}}"))
            semOCard.erase(p, 24);
        EXPECT_EQ(semOCard.find("{{"), std::string::npos) << prompt;
        EXPECT_EQ(prompt.find("ztv-reserva"), std::string::npos) << prompt;
        EXPECT_EQ(prompt.find("Card reservado pelo zentrivo"), std::string::npos) << prompt;
    }

    // The development stage committed Codex's work itself, and it was merged.
    const std::string git = mundo.remoto.remoto.string();
    EXPECT_EQ(mundo.remoto.git(mundo.remoto.tmp.caminho(), {"--git-dir", git, "log", "--merges", "--format=%s", "main"}),
              "APP-1: Exportar planilha");
    EXPECT_EQ(mundo.remoto.git(mundo.remoto.tmp.caminho(), {"--git-dir", git, "log", "--format=%s", "-1", "main^2"}),
              "APP-1: Feito e conferido.");
}

TEST(Cenarios, MarkersInAChatReplyOrAnAgentAnswerChangeNoDecision) {
    Mundo mundo;
    MaquinaDeTeste::novoCard(mundo.jira, "APP-1", "Cadastro");
    MaquinaDeTeste maquina(mundo.jira, mundo.microsoft, mundo.remoto, {.agentes = {.grok = 0, .claude = 1, .codex = 0}});
    // A live reservation of someone else and the id of a later reply, inside texts the cycle
    // copies into Jira comments.
    const std::string marcas =
        "[ztv-reserva maquina=intruso~00000000/claude-1 ate=2026-12-17T04:00:00Z] [ztv-msg=m-2] "
        "[ztv-implementacao APP-9]";
    json resposta = kAnalisePronta;
    resposta["resumo"] = "Dá para fazer. " + marcas;
    maquina.roteiro(Ferramenta::claude, maquina.responder(Ferramenta::claude, resposta));

    ASSERT_TRUE(maquina.passarAte([&] { return mundo.em("APP-1", "autorizacao"); }));
    // The approver refuses (the card stops), then anyone sends it back to the queue.
    const Instante agora = maquina.relogio()->agora();
    mundo.microsoft.mensagens(MaquinaDeTeste::chatDaFila,
                              {json::array({mensagem("m-2", agora + 2min, "APP-1 pode voltar, agora tem o layout"),
                                            mensagem("m-1", agora + 1min, "APP-1 recusado, falta o layout " + marcas)})});
    ASSERT_TRUE(maquina.passarAte([&] { return maquina.registros(Ferramenta::claude).size() == 2; }));
    ASSERT_TRUE(maquina.passarAte([&] { return mundo.em("APP-1", "autorizacao"); }));

    // Both replies were applied (m-2's marker in the copied texts did not mark it as done) and
    // the second analysis took the card (the copied reservation held nobody back).
    EXPECT_TRUE(algumComentarioCom(mundo.jira, "APP-1", "[ztv-msg=m-1]"));
    EXPECT_TRUE(algumComentarioCom(mundo.jira, "APP-1", "[ztv-msg=m-2]"));
    for (const auto& [evento, campos] : maquina.eventos("reserva")) EXPECT_NE(campos.at("resultado"), "de_outra_maquina");
    EXPECT_EQ(maquina.historico()->execucoes().size(), 2u);
    EXPECT_FALSE(algumComentarioCom(mundo.jira, "APP-1", "[ztv-reserva"));
    EXPECT_FALSE(algumComentarioCom(mundo.jira, "APP-1", "[ztv-implementacao"));
}

}  // namespace
}  // namespace zentrivo::teste

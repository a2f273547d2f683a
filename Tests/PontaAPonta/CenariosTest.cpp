// The cycle end to end on one machine: the real Jira client on the fake Jira, the real Teams
// client on the fake Graph, real git on a bare remote, the production agent runner running the
// scripted fake agent program, the history store on a file.

#include "PontaAPonta/MaquinaDeTeste.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zentrivo::teste {
namespace {

using nlohmann::json;

const json kAnalisePronta = {{"decisao", "pronto"},
                             {"porte", "pequeno"},
                             {"executor_sugerido", "claude"},
                             {"resumo", "Dá para fazer."}};

TEST(Cenarios, AnalystRunMovesTheQueueCardToAuthorisation) {
    JiraFalso jira(MaquinaDeTeste::projeto, MaquinaDeTeste::statuses());
    MicrosoftFalsa microsoft;
    MaquinaDeTeste::prepararMicrosoft(microsoft);
    Repositorios remoto;
    MaquinaDeTeste::novoCard(jira, "APP-1", "Tela de login");
    MaquinaDeTeste maquina(jira, microsoft, remoto, {.agentes = {.grok = 0, .claude = 1, .codex = 0}});
    maquina.roteiro(Ferramenta::claude, maquina.responder(Ferramenta::claude, kAnalisePronta));

    ASSERT_TRUE(maquina.passarAte([&] { return jira.status("APP-1") == MaquinaDeTeste::status("autorizacao"); }));
    const auto registros = maquina.registros(Ferramenta::claude);
    ASSERT_EQ(registros.size(), 1u);
    EXPECT_NE(MaquinaDeTeste::prompt(registros[0]).find("Tela de login"), std::string::npos);
    EXPECT_EQ(maquina.historico()->execucoes().size(), 1u);
}

}  // namespace
}  // namespace zentrivo::teste

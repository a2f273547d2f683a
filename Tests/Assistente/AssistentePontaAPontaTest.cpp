// A machine on the fake Portal, Jira and Graph set up through the assistant: sign-in, import
// with a real clone, the tool survey, the Microsoft sign-in, the check, the saved counts, and
// the next preparation building the cycle on that clone.

#include "Nucleo/Assistente/Assistente.hpp"
#include "Nucleo/Assistente/RegrasDoAssistente.hpp"

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/ProjetoNosFalsos.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Apoio/TurnoRoteirizado.hpp"
#include "Nucleo/Maquina/Maquina.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(AssistentePontaAPonta, SetsUpTheMachineAndTheNextPreparationBuildsTheCycleOnTheClone) {
    teste::ProjetoNosFalsos projeto;
    teste::PastaTemporaria tmp;
    const auto relogio = std::make_shared<teste::RelogioDeTeste>(Instante{std::chrono::seconds{1'767'225'600}});
    const auto cofre = std::make_shared<teste::CofreEmMemoria>();
    const Fuso fuso = *Fuso::deIdentificador("America/Sao_Paulo");

    // Claude Code signed in, Codex installed without a login, Grok Build missing.
    const auto home = tmp / "home";
    fs::create_directories(home / ".local/bin");
    for (const auto* nome : {"claude", "codex"}) fs::create_symlink(ZENTRIVO_AGENTE_FALSO, home / ".local/bin" / nome);
    std::ofstream(home / "roteiro-claude") << "sair 0\n";
    std::ofstream(home / "roteiro-codex") << "sair 1\n";

    const auto dados = tmp / "dados";
    Composicao composicao{
        .relogio = relogio, .rede = projeto.portal.rede(), .cofre = cofre, .fuso = fuso, .ambiente = projeto.repos.ambiente};
    auto montagem = MontagemDoApp::deInfo(projeto.info());
    ASSERT_TRUE(montagem.has_value());
    AjustesDaMaquina ajustes{.montagem = *montagem,
                             .nome = teste::PortalFalso::dispositivo,
                             .pasta = dados,
                             .repositorios = dados / "repositorios",
                             .prompts = std::nullopt,
                             .ambiente = AmbienteDosAgentes{.auxiliares = ZENTRIVO_LIBEXEC_DIR, .home = home},
                             .executar = std::make_shared<teste::TurnoRoteirizado>(),
                             .atualizar = nullptr};
    projeto.apontar(ajustes);
    auto maquina = Maquina::criar(composicao, std::move(ajustes));
    EXPECT_EQ(maquina->preparar(), "esta máquina ainda não atende um projeto");

    ASSERT_EQ(projeto.entrar(*maquina->sessao()), ResultadoDaEntrada::entrou("Ana Souza"));

    const auto assistente = assistenteDaMaquina(*maquina);
    EXPECT_EQ(assistente->projetos({}), (std::vector<ProjetoDaPessoa>{{"ABC", "Loja"}}));
    const auto clone = dados / "repositorios" / "ABC";
    EXPECT_EQ(assistente->importar("ABC", {}),
              "Projeto ABC importado do Portal e repositório clonado em " + clone.string() + ".");
    EXPECT_TRUE(assistente->clonado());
    EXPECT_EQ(assistente->agentes(), EstadoDoCiclo::padrao);

    const auto ferramentas = assistente->ferramentas({});
    EXPECT_EQ(ferramentas, (std::map<Ferramenta, FerramentaLocal>{{Ferramenta::claude, {true, true}},
                                                                  {Ferramenta::grok, {false, std::nullopt}},
                                                                  {Ferramenta::codex, {true, false}}}));

    ASSERT_TRUE(assistente->temTeams());
    EXPECT_FALSE(assistente->microsoftConectada());
    const auto login = assistente->pedirCodigoDaMicrosoft({});
    EXPECT_EQ(login.codigoDaPessoa, teste::MicrosoftFalsa::codigoDaPessoa);
    projeto.microsoft.polls({"authorization_pending", "ok"});
    assistente->aguardarMicrosoft(login, {});
    EXPECT_TRUE(assistente->microsoftConectada());
    for (const auto& item : assistente->verificar({})) EXPECT_TRUE(item.ok) << item.nome << ": " << item.texto;

    // Codex lacks its login, so only Claude Code keeps agents.
    const RegrasDoAssistente::Liberadas ativas{Ferramenta::claude};
    const AgentesConfig paralelo{.grok = 1, .claude = 3, .codex = 2};
    RegrasDoAssistente::Situacoes situacoes;
    for (const auto& [f, local] : ferramentas) situacoes[f] = RegrasDoAssistente::situacao(true, local);
    EXPECT_TRUE(RegrasDoAssistente::bloqueios(paralelo, ativas, situacoes, !assistente->microsoftConectada()).empty());
    assistente->concluir(RegrasDoAssistente::paraGravar(paralelo, ativas));

    EXPECT_EQ(maquina->preparar(), std::nullopt);
    const auto ciclo = maquina->ciclo();
    ASSERT_NE(ciclo, nullptr);
    EXPECT_EQ(ciclo->contexto().git.repositorio(), clone);
    EXPECT_EQ(ciclo->contexto().estado->agentes(), (AgentesConfig{.grok = 0, .claude = 3, .codex = 0}));
    EXPECT_NE(ciclo->contexto().chat, nullptr);
}

}  // namespace
}  // namespace zentrivo

// A machine on the fake Portal, Jira and Graph set up through the assistant: sign-in, import
// with a real clone, the tool survey, the Microsoft sign-in, the check, the saved counts, and
// the next preparation building the cycle on that clone.

#include "Nucleo/Assistente/Assistente.hpp"
#include "Nucleo/Assistente/RegrasDoAssistente.hpp"

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/JiraFalso.hpp"
#include "Apoio/MicrosoftFalsa.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/PortalFalso.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Apoio/Repositorios.hpp"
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

std::map<std::string, std::string> itensDaUrl(const std::string& url) {
    std::map<std::string, std::string> itens;
    auto consulta = std::string_view(url).substr(url.find('?') + 1);
    while (!consulta.empty()) {
        const auto item = consulta.substr(0, consulta.find('&'));
        const auto igual = item.find('=');
        std::string valor;
        const auto bruto = item.substr(igual + 1);
        for (std::size_t i = 0; i < bruto.size(); ++i) {
            if (bruto[i] == '%' && i + 2 < bruto.size()) {
                valor += static_cast<char>(std::stoi(std::string(bruto.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                valor += bruto[i] == '+' ? ' ' : bruto[i];
            }
        }
        itens[std::string(item.substr(0, igual))] = valor;
        if (item.size() == consulta.size()) break;
        consulta.remove_prefix(item.size() + 1);
    }
    return itens;
}

TEST(AssistentePontaAPonta, SetsUpTheMachineAndTheNextPreparationBuildsTheCycleOnTheClone) {
    teste::PortalFalso portal;
    teste::JiraFalso jira("ABC", {"A fazer", "Em andamento", "Concluído"});
    teste::MicrosoftFalsa microsoft;
    microsoft.chat("chat-agentes", "Agentes ABC");
    microsoft.chat("chat-fila", "Fila ABC");
    teste::Repositorios repos;
    teste::PastaTemporaria tmp;
    const auto relogio = std::make_shared<teste::RelogioDeTeste>(Instante{std::chrono::seconds{1'767'225'600}});
    const auto cofre = std::make_shared<teste::CofreEmMemoria>();
    const Fuso fuso = *Fuso::deIdentificador("America/Sao_Paulo");

    portal.projetos(json::array({{{"chave", "ABC"}, {"nome", "Loja"}}}));
    portal.configuracao({{"versaoformato", 1},
                         {"maquina", {{"id", "m1"}}},
                         {"rastreador",
                          {{"conexao", {{"id", 7}, {"urlbase", jira.site()}}},
                           {"chaveexterna", "ABC"},
                           {"status", {{{"etapa", "fila"}, {"nomestatus", "A fazer"}}}}}},
                         {"segredos",
                          {{{"id", "s-jira"},
                            {"provedor", "jira"},
                            {"finalidadeconexao", "rastreador"},
                            {"conexaoid", "7"},
                            {"finalidade", "tokenapi"},
                            {"conta", teste::JiraFalso::emailPadrao}},
                           {{"id", "s-bb"}, {"provedor", "bitbucket"}, {"finalidadeconexao", "repositorio"}, {"conta", "ana"}}}},
                         {"repositorios", {{{"urlclone", teste::Repositorios::endereco}, {"branchbase", "main"}}}},
                         {"canais",
                          {{{"finalidade", "agentes"},
                            {"nome", "Agentes ABC"},
                            {"idexterno", "chat-agentes"},
                            {"conexao", {{"organizacao", teste::MicrosoftFalsa::tenant}}}},
                           {{"finalidade", "fila"}, {"nome", "Fila ABC"}, {"idexterno", "chat-fila"}}}}},
                        "\"e1\"");
    portal.segredo("s-jira", {{"valor", teste::JiraFalso::tokenPadrao}});
    portal.segredo("s-bb", {{"valor", "senha-bb"}});

    // Claude Code signed in, Codex installed without a login, Grok Build missing.
    const auto home = tmp / "home";
    fs::create_directories(home / ".local/bin");
    for (const auto* nome : {"claude", "codex"}) fs::create_symlink(ZENTRIVO_AGENTE_FALSO, home / ".local/bin" / nome);
    std::ofstream(home / "roteiro-claude") << "sair 0\n";
    std::ofstream(home / "roteiro-codex") << "sair 1\n";

    const auto dados = tmp / "dados";
    Composicao composicao{.relogio = relogio, .rede = portal.rede(), .cofre = cofre, .fuso = fuso, .ambiente = repos.ambiente};
    auto montagem = MontagemDoApp::deInfo({{"EnderecoDoPortal", portal.endereco()},
                                           {"AmbienteDoPortal", "laboratorio"},
                                           {"EnderecoDaMaquina", "http://127.0.0.1:0"},
                                           {"ClientIdDoTeams", teste::MicrosoftFalsa::clientId},
                                           {"CFBundleShortVersionString", "2.0.1"}});
    ASSERT_TRUE(montagem.has_value());
    auto maquina = Maquina::criar(
        composicao, AjustesDaMaquina{.montagem = *montagem,
                                     .nome = teste::PortalFalso::dispositivo,
                                     .pasta = dados,
                                     .repositorios = dados / "repositorios",
                                     .prompts = std::nullopt,
                                     .ambiente = AmbienteDosAgentes{.auxiliares = ZENTRIVO_LIBEXEC_DIR, .home = home},
                                     .executar = std::make_shared<teste::TurnoRoteirizado>(),
                                     .atualizar = nullptr,
                                     .fabricas = {},
                                     .jira = jira.ajustes(),
                                     .teams = microsoft.ajustes()});
    EXPECT_EQ(maquina->preparar(), "esta máquina ainda não atende um projeto");

    const auto itens = itensDaUrl(maquina->sessao()->comecar(4321));
    const auto codigo = portal.autorizar(itens.at("code_challenge"), itens.at("redirect_uri"));
    ASSERT_EQ(maquina->sessao()->concluir({{"code", codigo}, {"state", itens.at("state")}}),
              ResultadoDaEntrada::entrou("Ana Souza"));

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
    microsoft.polls({"authorization_pending", "ok"});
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

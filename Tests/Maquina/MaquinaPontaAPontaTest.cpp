// The machine on a temporary data folder against the fake Portal, Jira and Graph: sign-in,
// configuration sync, the listener, signed commands over the socket, one cycle pass and the
// upload of the events.

#include "Nucleo/Maquina/Maquina.hpp"

#include "Apoio/ApoioDoPortal.hpp"
#include "Apoio/ChamadasAssinadas.hpp"
#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/JiraFalso.hpp"
#include "Apoio/MicrosoftFalsa.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/PortalFalso.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Apoio/TurnoRoteirizado.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

TEST(MaquinaPontaAPonta, SignsInSynchronisesListensObeysSignedCommandsPassesAndUploads) {
    teste::PortalFalso portal;
    teste::JiraFalso jira("ABC", {"A fazer", "Em andamento", "Concluído"});
    teste::MicrosoftFalsa microsoft;
    microsoft.chat("chat-agentes", "Agentes ABC");
    microsoft.chat("chat-fila", "Fila ABC");
    teste::PastaTemporaria tmp;
    const auto relogio = std::make_shared<teste::RelogioDeTeste>(Instante{std::chrono::seconds{1'767'225'600}});
    const auto cofre = std::make_shared<teste::CofreEmMemoria>();
    cofre->guardar(ItensDoCofre::chaveDasChamadas, teste::chaveDeTeste);
    cofre->guardar(ItensDoCofre::teamsLogin, microsoft.novaRenovacao());
    const Fuso fuso = *Fuso::deIdentificador("America/Sao_Paulo");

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
                            {"conta", teste::JiraFalso::emailPadrao}}}},
                         {"canais",
                          {{{"finalidade", "agentes"},
                            {"nome", "Agentes ABC"},
                            {"idexterno", "chat-agentes"},
                            {"conexao", {{"organizacao", teste::MicrosoftFalsa::tenant}}}},
                           {{"finalidade", "fila"}, {"nome", "Fila ABC"}, {"idexterno", "chat-fila"}}}},
                         {"parametros", {{{"codigo", "ciclointervalomin"}, {"valor", 3}}}}},
                        "\"e1\"");
    portal.segredo("s-jira", {{"valor", teste::JiraFalso::tokenPadrao}});

    const auto dados = tmp / "dados";
    Composicao composicao{.relogio = relogio, .rede = portal.rede(), .cofre = cofre, .fuso = fuso};
    auto montagem = MontagemDoApp::deInfo({{"EnderecoDoPortal", portal.endereco()},
                                           {"AmbienteDoPortal", "laboratorio"},
                                           {"EnderecoDaMaquina", "http://127.0.0.1:0"},
                                           {"ClientIdDoTeams", teste::MicrosoftFalsa::clientId},
                                           {"CFBundleShortVersionString", "2.0.1"}});
    ASSERT_TRUE(montagem.has_value());
    auto maquina = Maquina::criar(composicao, AjustesDaMaquina{.montagem = *montagem,
                                                               .nome = teste::PortalFalso::dispositivo,
                                                               .pasta = dados,
                                                               .repositorios = dados / "repositorios",
                                                               .prompts = std::nullopt,
                                                               .ambiente = {},
                                                               .executar = std::make_shared<teste::TurnoRoteirizado>(),
                                                               .atualizar = nullptr,
                                                               .jira = jira.ajustes(),
                                                               .teams = microsoft.ajustes()});

    // Sign-in through the machine's own session pairs the machine.
    const auto itens = teste::itensDaUrl(maquina->sessao()->comecar(4321));
    std::map<std::string, std::string> porNome(itens.begin(), itens.end());
    const auto codigo = portal.autorizar(porNome["code_challenge"], porNome["redirect_uri"]);
    ASSERT_EQ(maquina->sessao()->concluir({{"code", codigo}, {"state", porNome["state"]}}),
              ResultadoDaEntrada::entrou("Ana Souza"));

    // The person's choice, as the setup assistant leaves it.
    ProjetoPortal::gravar(dados / ProjetoPortal::arquivo, {{"projeto", "ABC"}});

    // The opening step: prepares (sync, listener, cycle) and registers the machine.
    maquina->entrar();
    EXPECT_EQ(maquina->motivo(), std::nullopt);
    ASSERT_NE(maquina->ciclo(), nullptr);
    EXPECT_EQ(maquina->intervaloMin(), 3);
    EXPECT_EQ(Json::texto(ProjetoPortal::lerArquivo(dados).value_or(json()), "etag"), "\"e1\"");
    const auto porta = maquina->portaDaEscuta();
    ASSERT_TRUE(porta.has_value());
    bool entrou = false;
    for (const auto& pedido : portal.servidor().pedidos()) entrou = entrou || pedido.caminho.ends_with("/entrada");
    EXPECT_TRUE(entrou);

    // Signed commands from the Portal's side, over the socket.
    const auto momento = std::to_string(std::chrono::floor<std::chrono::seconds>(relogio->agora()).time_since_epoch().count());
    auto comando = [&](const std::string& acao, const std::string& id) {
        const std::string corpo = R"({"acao":")" + acao + R"(","id":")" + id + R"(","projeto":"ABC"})";
        return teste::enviar(*porta, teste::PedidoDeTeste{.metodo = "POST",
                                                          .caminho = "/vq/v1/comandos",
                                                          .momento = momento,
                                                          .id = id,
                                                          .maquina = teste::PortalFalso::dispositivo,
                                                          .corpo = corpo}
                                         .bytes());
    };
    const auto verificar = comando("verificar", "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(verificar.status, 200) << verificar.corpo;
    EXPECT_NE(verificar.corpo.find("git: ok (embutido no app)"), std::string::npos) << verificar.corpo;
    EXPECT_NE(verificar.corpo.find("Teams: ok"), std::string::npos) << verificar.corpo;
    ASSERT_TRUE(maquina->ciclo()->contexto().chat);
    const auto pausar = comando("pausar", "1f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(pausar.status, 200) << pausar.corpo;
    EXPECT_EQ(maquina->situacao().situacao, "pausada");
    const auto situacao = teste::enviar(
        *porta, teste::PedidoDeTeste{.momento = momento, .id = "s1", .maquina = teste::PortalFalso::dispositivo}.bytes());
    EXPECT_EQ(situacao.status, 200);
    EXPECT_NE(situacao.corpo.find(R"("situacao":"pausada")"), std::string::npos) << situacao.corpo;

    // A finished run in the history; the beat passes (blocked by the pause) and uploads it.
    Execucao execucao{.id = "7d0a6b8e-3f61-4f1e-9d4c-0c7a1f0e2b11",
                      .maquina = teste::PortalFalso::dispositivo,
                      .chave = "ABC-1",
                      .etapa = "Análise",
                      .papel = "analista",
                      .agente = "Analista",
                      .ferramenta = "Claude Code",
                      .inicio = relogio->agora() - 1min,
                      .termino = relogio->agora(),
                      .segundos = 60,
                      .projeto = "ABC",
                      .portal = portal.endereco() + "|laboratorio"};
    maquina->historico()->gravar(execucao);
    maquina->tique();
    ASSERT_TRUE(maquina->ciclo()->aguardar(30s));
    ASSERT_TRUE(maquina->aguardarTarefas(30s));
    std::size_t enviados = 0;
    for (const auto& lote : portal.lotes()) enviados += lote.size();
    EXPECT_GE(enviados, 1u);
    EXPECT_EQ(maquina->motivo(), std::nullopt);
}

}  // namespace
}  // namespace zentrivo

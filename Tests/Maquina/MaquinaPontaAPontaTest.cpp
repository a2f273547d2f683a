// The machine on a temporary data folder against the fake Portal, Jira and Graph: sign-in,
// configuration sync, the listener, signed commands over the socket, one cycle pass and the
// upload of the events.

#include "Nucleo/Maquina/Maquina.hpp"

#include "Apoio/ApoioDoPortal.hpp"
#include "Apoio/ChamadasAssinadas.hpp"
#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/ProjetoNosFalsos.hpp"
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

// Runs one machine through its whole life in order, and the steps depend on each other: sign-in
// pairs it, the chosen project lets it prepare, preparing opens the port, and the port takes the
// commands. The pause set by a command is still in force when the beat runs at the end.
TEST(MaquinaPontaAPonta, SignsInSynchronisesListensObeysSignedCommandsPassesAndUploads) {
    teste::ProjetoNosFalsos projeto({.comRepositorio = false});
    auto& portal = projeto.portal;
    teste::PastaTemporaria tmp;
    // The clock starts at a fixed instant and is shared by the machine, the signed requests and
    // the recorded run, so their times agree whatever the real date is.
    const auto relogio = std::make_shared<teste::RelogioDeTeste>(Instante{std::chrono::seconds{1'767'225'600}});
    const auto cofre = std::make_shared<teste::CofreEmMemoria>();
    cofre->guardar(ItensDoCofre::chaveDasChamadas, teste::chaveDeTeste);
    // The Teams login has to be in the vault before the machine prepares; the check command later
    // expects "Teams: ok" and the cycle's context must have a chat.
    cofre->guardar(ItensDoCofre::teamsLogin, projeto.microsoft.novaRenovacao());
    const Fuso fuso = *Fuso::deIdentificador("America/Sao_Paulo");

    const auto dados = tmp / "dados";
    Composicao composicao{.relogio = relogio, .rede = portal.rede(), .cofre = cofre, .fuso = fuso};
    auto montagem = MontagemDoApp::deInfo(projeto.info());
    ASSERT_TRUE(montagem.has_value());
    AjustesDaMaquina ajustes{.montagem = *montagem,
                             .nome = teste::PortalFalso::dispositivo,
                             .pasta = dados,
                             .repositorios = dados / "repositorios",
                             .prompts = std::nullopt,
                             .ambiente = {},
                             .executar = std::make_shared<teste::TurnoRoteirizado>(),
                             .atualizar = nullptr};
    // Must come before criar, because the settings are moved into the machine there and changes
    // made afterwards would not reach it.
    projeto.apontar(ajustes);
    auto maquina = Maquina::criar(composicao, std::move(ajustes));

    // Sign-in through the machine's own session pairs the machine.
    ASSERT_EQ(projeto.entrar(*maquina->sessao()), ResultadoDaEntrada::entrou("Ana Souza"));

    // The person's choice, as the setup assistant leaves it.
    ProjetoPortal::gravar(dados / ProjetoPortal::arquivo, {{"projeto", "ABC"}});

    // The opening step: prepares (sync, listener, cycle) and registers the machine.
    maquina->entrar();
    EXPECT_EQ(maquina->motivo(), std::nullopt);
    ASSERT_NE(maquina->ciclo(), nullptr);
    // An unset interval reads as 5, so 3 shows that the value synchronised from the Portal is in
    // use.
    EXPECT_EQ(maquina->intervaloMin(), 3);
    // The etag is stored with its own quotation marks, exactly as HTTP writes it.
    EXPECT_EQ(Json::texto(ProjetoPortal::lerArquivo(dados).value_or(json()), "etag"), "\"e1\"");
    const auto porta = maquina->portaDaEscuta();
    ASSERT_TRUE(porta.has_value());
    bool entrou = false;
    // Registration is recognised by the end of the path alone, so its position among the other
    // requests does not matter.
    for (const auto& pedido : portal.servidor().pedidos()) entrou = entrou || pedido.caminho.ends_with("/entrada");
    EXPECT_TRUE(entrou);

    // Signed commands from the Portal's side, over the socket.
    const auto momento = std::to_string(std::chrono::floor<std::chrono::seconds>(relogio->agora()).time_since_epoch().count());
    auto comando = [&](const std::string& acao, const std::string& id) {
        return teste::enviarComando(*porta, momento, teste::PortalFalso::dispositivo, acao, id);
    };
    const auto verificar = comando("verificar", "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(verificar.status, 200) << verificar.corpo;
    EXPECT_NE(verificar.corpo.find("git: ok (embutido no app)"), std::string::npos) << verificar.corpo;
    EXPECT_NE(verificar.corpo.find("Teams: ok"), std::string::npos) << verificar.corpo;
    // Asserted through the context as well as through the answer's text: the check and the cycle
    // must both have the Teams connection.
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
    // The run must be in the history before the beat, since the beat's upload takes its events
    // from there.
    maquina->historico()->gravar(execucao);
    maquina->tique();
    // The pass and the upload run in the background and are waited for separately; reading the
    // batches before both ended would be a race.
    ASSERT_TRUE(maquina->ciclo()->aguardar(30s));
    ASSERT_TRUE(maquina->aguardarTarefas(30s));
    std::size_t enviados = 0;
    for (const auto& lote : portal.lotes()) enviados += lote.size();
    // A lower bound, because the test does not fix how many events are sent or how they are split
    // into batches.
    EXPECT_GE(enviados, 1u);
    EXPECT_EQ(maquina->motivo(), std::nullopt);
}

}  // namespace
}  // namespace zentrivo

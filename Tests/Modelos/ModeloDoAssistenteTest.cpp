/*
 * Drives the setup assistant's model against a fake service, with background calls held until the
 * test lets them go, so the state between a call's start and its answer can be checked. A test
 * sets values or failures on the fake, calls the model, releases the held work, then compares the
 * model's state with the calls the fake logged. The fixture also records the fields announced
 * through the mudou signal, which lets tests pin both the order of writes and the absence of
 * needless ones. The last test uses a one-thread pool instead, because it needs a call that is
 * really running while the model is destroyed.
 */
#include "ApoioDosModelos.hpp"

#include "Apoio/Portao.hpp"
#include "Apoio/ServicoFalsoDoAssistente.hpp"
#include "Visual/Modelos/ModeloDoAssistente.hpp"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

namespace zentrivo::visual {
namespace {

using teste::entregar;
using teste::soltarTudo;
using Passo = ModeloDoAssistente::Passo;
using Campo = ModeloDoAssistente::Campo;
using Andamento = ModeloDoAssistente::Andamento;
using S = SituacaoDaFerramenta;

const ProjetoDaPessoa loja{"LOJA", "Loja"};
const ProjetoDaPessoa app{"APP", "Aplicativo"};

class ModeloDoAssistenteTest : public ::testing::Test {
protected:
    std::shared_ptr<zentrivo::teste::ServicoFalsoDoAssistente> servico =
        std::make_shared<zentrivo::teste::ServicoFalsoDoAssistente>();
    // Not owned: the executor is moved into ponte, so this pointer is valid only while ponte
    // lives.
    teste::ExecutorEmEspera* executor = nullptr;
    std::unique_ptr<Ponte> ponte;
    std::unique_ptr<ModeloDoAssistente> modelo;
    // Fills from the moment SetUp connects the signal, so a test that compares it clears it just
    // before the part it measures.
    std::vector<Campo> campos;

    void SetUp() override {
        auto e = std::make_unique<teste::ExecutorEmEspera>();
        // The raw pointer has to be taken before the move on the next line, which leaves e empty.
        executor = e.get();
        ponte = std::make_unique<Ponte>(std::move(e));
        servico->listaDeProjetos = {loja, app};
        modelo = std::make_unique<ModeloDoAssistente>(servico, "estacao-teste", *ponte);
        // Connected after construction, so anything announced by the constructor is not recorded.
        // The lambda captures the fixture, and the connection ends when modelo, the sender, is
        // destroyed.
        QObject::connect(modelo.get(), &ModeloDoAssistente::mudou, [this](Campo c) { campos.push_back(c); });
    }
    void TearDown() override {
        // The model was built on a reference to the bridge, so it goes first. Once ponte is reset,
        // executor must not be used.
        modelo.reset();
        ponte.reset();
    }

    // Runs the oldest held call and delivers its answer.
    bool soltar() {
        // False means nothing was held. Tests use that both to guard a step and to prove that no
        // further call was queued.
        if (!executor->soltar()) return false;
        entregar();
        return true;
    }
    // Leaves the model on the project step with the list loaded and its first entry chosen, which
    // is LOJA unless the test changed the list.
    void aberto() {
        modelo->comecar("Ana Souza");
        soltarTudo(*executor);
    }
    // The import copies whatever the fake holds at this moment, so a test sets mapa or
    // agentesGuardados before calling this if it wants them in the model. A failed ASSERT here
    // only leaves this helper; the test body carries on.
    void importado() {
        aberto();
        modelo->importar();
        soltarTudo(*executor);
        ASSERT_EQ(modelo->passo(), Passo::configuracoes);
    }
};

TEST(PassoDoAssistente, NamesAndNumbers) {
    std::vector<std::string> nomes;
    for (Passo p : ModeloDoAssistente::todosOsPassos) {
        nomes.emplace_back(nome(p));
        // Each step must survive the trip to its number and back. Below, 0 and 7 must give no step
        // at all rather than a cast to a value the enum lacks.
        EXPECT_EQ(ModeloDoAssistente::passoDe(static_cast<int>(p)), p);
    }
    EXPECT_EQ(nomes, (std::vector<std::string>{"Entrar", "Projeto", "Configurações", "Agentes em paralelo", "Verificação",
                                               "Concluído"}));
    EXPECT_EQ(ModeloDoAssistente::passoDe(0), std::nullopt);
    EXPECT_EQ(ModeloDoAssistente::passoDe(7), std::nullopt);
}

TEST_F(ModeloDoAssistenteTest, StartsOnProjectWithTheFirstProjectChosenAndReloadKeepsAListedChoice) {
    EXPECT_EQ(modelo->passo(), Passo::entrar);
    EXPECT_EQ(modelo->ativas().size(), 3u);
    EXPECT_EQ(modelo->paralelo(), (AgentesConfig{.grok = 1, .claude = 1, .codex = 1}));
    modelo->comecar("Ana Souza");
    EXPECT_EQ(modelo->passo(), Passo::projeto);
    EXPECT_EQ(modelo->pessoa(), "Ana Souza");
    EXPECT_FALSE(modelo->ocupado());  // no busy line while the list loads
    soltarTudo(*executor);
    EXPECT_EQ(modelo->projetos(), (std::vector<ProjetoDaPessoa>{loja, app}));
    EXPECT_EQ(modelo->escolhido(), "LOJA");
    EXPECT_EQ(modelo->projeto(), loja);

    modelo->definirEscolhido("APP");
    // Two reloads tell the cases apart. Here APP is still in the list and stays chosen, although
    // it is not the first entry.
    servico->listaDeProjetos = {loja, app, {"NOVO", "Novo"}};
    modelo->carregarProjetos();
    soltarTudo(*executor);
    EXPECT_EQ(modelo->escolhido(), "APP");  // still listed
    // NOVO is placed ahead of LOJA so the result shows that the fallback is the first entry of the
    // new list, not the project that was chosen at the start.
    servico->listaDeProjetos = {{"NOVO", "Novo"}, loja};
    modelo->carregarProjetos();
    soltarTudo(*executor);
    EXPECT_EQ(modelo->escolhido(), "NOVO");  // gone: the first

    // A failed load changes the status line alone: the two projects from the last good load and
    // the choice both stay.
    servico->falhaDosProjetos = "sem rede: Portal inacessível";
    modelo->carregarProjetos();
    soltarTudo(*executor);
    EXPECT_EQ(modelo->andamento(), Andamento::erro("Não consegui ler os projetos: sem rede: Portal inacessível"));
    EXPECT_EQ(modelo->projetos().size(), 2u);
    EXPECT_EQ(modelo->escolhido(), "NOVO");

    servico->falhaDosProjetos.reset();
    // An empty list is a successful answer, unlike the failure above: it clears the choice, and
    // the old error line goes too.
    servico->listaDeProjetos = {};
    modelo->carregarProjetos();
    soltarTudo(*executor);
    EXPECT_EQ(modelo->escolhido(), std::nullopt);
    EXPECT_EQ(modelo->andamento(), Andamento{});
}

TEST_F(ModeloDoAssistenteTest, MovesFollowTheRulesInOrder) {
    EXPECT_FALSE(modelo->ir(Passo::projeto));  // no person yet
    // Moving to the step already shown is allowed, even before there is a person.
    EXPECT_TRUE(modelo->ir(Passo::entrar));
    aberto();
    EXPECT_FALSE(modelo->ir(Passo::concluido));
    EXPECT_FALSE(modelo->ir(Passo::configuracoes));  // nothing imported
    EXPECT_TRUE(modelo->ir(Passo::entrar));
    EXPECT_TRUE(modelo->ir(Passo::projeto));

    modelo->importar();
    // The same move succeeded a moment ago, so the refusal comes from the running import alone.
    EXPECT_FALSE(modelo->ir(Passo::entrar));  // busy
    EXPECT_EQ(modelo->passo(), Passo::projeto);
    soltarTudo(*executor);
    ASSERT_EQ(modelo->passo(), Passo::configuracoes);
    // The ok line must be present here, or the loop's check that a move clears the line would
    // prove nothing on its first pass.
    ASSERT_EQ(modelo->andamento().tipo, Andamento::Tipo::ok);
    // After an import the steps can be visited in any order, forwards or back. The repeated last
    // entry covers a move to the current step.
    for (Passo p :
         {Passo::verificacao, Passo::entrar, Passo::agentes, Passo::projeto, Passo::configuracoes, Passo::configuracoes}) {
        EXPECT_TRUE(modelo->ir(p)) << static_cast<int>(p);
        EXPECT_EQ(modelo->passo(), p);
        EXPECT_EQ(modelo->andamento(), Andamento{});
    }
    // Having an import is not enough for the final step: ir still refuses it, and nothing has been
    // saved. The model gets there through concluir.
    EXPECT_FALSE(modelo->ir(Passo::concluido));
    EXPECT_TRUE(servico->concluidos().empty());
}

TEST_F(ModeloDoAssistenteTest, ImportIsBusyThenWritesTheMachinesStateInOrderAndMovesOn) {
    aberto();
    // These values differ from the 1/1/1 the model starts with, so a reading that was not copied
    // would show up below.
    servico->agentesGuardados = {.grok = 0, .claude = 3, .codex = 2};
    servico->teams = true;
    servico->repositorioClonado = true;
    servico->mapa = {{Ferramenta::claude, {true, true}}};
    servico->mensagemDaImportacao = "Projeto LOJA importado do Portal.";
    modelo->definirParalelo({.grok = 5, .claude = 5, .codex = 5});  // replaced by what is stored
    campos.clear();

    modelo->importar();
    EXPECT_EQ(modelo->andamento(), Andamento::ocupado("Importando o projeto…"));
    ASSERT_TRUE(soltar());                                                        // the import and its reads
    EXPECT_EQ(modelo->andamento(), Andamento::ocupado("Importando o projeto…"));  // still busy during the survey
    EXPECT_EQ(modelo->passo(), Passo::projeto);
    EXPECT_FALSE(modelo->ir(Passo::configuracoes));
    ASSERT_TRUE(soltar());  // the survey
    // The first andamento is the busy line and the last is the result. The step changes before the
    // result is written, so the ok line is still there when the new step shows.
    EXPECT_EQ(campos, (std::vector<Campo>{Campo::andamento, Campo::importado, Campo::paralelo, Campo::temTeams, Campo::clonado,
                                          Campo::ferramentas, Campo::passo, Campo::andamento}));
    // "projetos" comes from opening the assistant. The next five entries belong to the first held
    // call and "ferramentas" to the second, which is why two releases are needed.
    EXPECT_EQ(servico->chamadas(), (std::vector<std::string>{"projetos", "importar LOJA", "agentes", "temTeams", "clonado",
                                                             "microsoftConectada", "ferramentas"}));
    EXPECT_EQ(modelo->importado(), "LOJA");
    EXPECT_EQ(modelo->paralelo(), servico->agentesGuardados);
    EXPECT_TRUE(modelo->temTeams());
    EXPECT_TRUE(modelo->clonado());
    EXPECT_EQ(modelo->ferramentas(), servico->mapa);
    EXPECT_EQ(modelo->passo(), Passo::configuracoes);
    EXPECT_EQ(modelo->andamento(), Andamento::ok("Projeto LOJA importado do Portal."));
}

TEST_F(ModeloDoAssistenteTest, FailedImportStaysOnProjectWithTheLineAndNothingImported) {
    aberto();
    servico->falhaDaImportacao = "esta máquina já atende o projeto APP";
    modelo->importar();
    soltarTudo(*executor);
    EXPECT_EQ(modelo->andamento(), Andamento::erro("O projeto não foi importado: esta máquina já atende o projeto APP"));
    EXPECT_EQ(modelo->passo(), Passo::projeto);
    EXPECT_EQ(modelo->importado(), std::nullopt);
    // Still the starting counts: a failed import does not bring in the machine's stored ones.
    EXPECT_EQ(modelo->paralelo(), (AgentesConfig{.grok = 1, .claude = 1, .codex = 1}));
    EXPECT_FALSE(modelo->ir(Passo::configuracoes));

    modelo->definirEscolhido(std::nullopt);  // nothing chosen: no call, no line
    auto antes = servico->chamadas().size();
    // Clears the error line left by the failed import, so the empty line checked at the end shows
    // that importar wrote nothing.
    modelo->ir(Passo::projeto);
    modelo->importar();
    EXPECT_EQ(executor->pendentes(), 0u);
    EXPECT_EQ(servico->chamadas().size(), antes);
    EXPECT_EQ(modelo->andamento(), Andamento{});
}

// After importing LOJA the person chooses APP: the later steps would name APP while the
// machine serves LOJA, so they wait until LOJA is chosen again.
TEST_F(ModeloDoAssistenteTest, StepsAfterProjectNeedTheImportedProjectChosen) {
    importado();
    ASSERT_TRUE(modelo->ir(Passo::projeto));
    modelo->definirEscolhido("APP");
    for (Passo p : {Passo::configuracoes, Passo::agentes, Passo::verificacao}) EXPECT_FALSE(modelo->ir(p));
    modelo->concluir();
    EXPECT_EQ(executor->pendentes(), 0u);
    // This failed import of APP must not forget the earlier import of LOJA. That is why choosing
    // LOJA again reopens the later steps without another import.
    servico->falhaDaImportacao = "esta máquina já atende o projeto LOJA";
    modelo->importar();
    soltarTudo(*executor);
    EXPECT_FALSE(modelo->ir(Passo::verificacao));
    modelo->definirEscolhido("LOJA");
    EXPECT_TRUE(modelo->ir(Passo::verificacao));
}

TEST_F(ModeloDoAssistenteTest, InstallShowsItsOutcomeBeforeTheToolsAreReadAgain) {
    importado();
    for (bool falha : {false, true}) {
        servico->falhaDaInstalacao = falha ? std::optional<std::string>("download recusado") : std::nullopt;
        // The map has to change on each pass, or the check that the model still shows the old one
        // would fail. The login value is false on the first pass and unknown on the second.
        servico->mapa[Ferramenta::codex] = {true, falha ? std::optional<bool>() : std::optional<bool>(false)};
        modelo->instalar(Ferramenta::codex);
        EXPECT_EQ(modelo->andamento(), Andamento::ocupado("Instalando o Codex…"));
        ASSERT_TRUE(soltar());
        EXPECT_EQ(modelo->andamento(), falha ? Andamento::erro("O Codex não foi instalado: download recusado")
                                             : Andamento::ok("Codex instalado. Falta entrar com o seu usuário do fabricante."));
        EXPECT_FALSE(modelo->ocupado());
        EXPECT_EQ(servico->chamadas().back(), "instalar codex");  // the survey is held
        EXPECT_NE(modelo->ferramentas(), servico->mapa);
        ASSERT_TRUE(soltar());
        EXPECT_EQ(modelo->ferramentas(), servico->mapa);
        // The survey is the last call: an installation queues two in total, whether it succeeds or
        // fails.
        EXPECT_FALSE(soltar());
    }
}

TEST_F(ModeloDoAssistenteTest, DeviceCodeShowsWhileTheSignInWaitsAndGoesWithEitherEnd) {
    importado();
    servico->teams = true;
    // Success.
    modelo->entrarNaMicrosoft();
    EXPECT_EQ(modelo->andamento(), Andamento::ocupado("Aguardando o login Microsoft…"));
    // Signing in takes two held calls. The first fetches the code to show, and the second waits
    // for the person to use it, so the code is visible only between the two releases.
    ASSERT_TRUE(soltar());
    ASSERT_TRUE(modelo->codigo());
    EXPECT_EQ(modelo->codigo()->codigoDaPessoa, "ABCD-1234");
    EXPECT_TRUE(modelo->ocupado());
    ASSERT_TRUE(soltar());
    EXPECT_EQ(modelo->codigo(), std::nullopt);
    EXPECT_TRUE(modelo->microsoftConectada());
    EXPECT_EQ(modelo->andamento(), Andamento::ok("Conta Microsoft ligada a esta máquina."));

    // The wait fails, then the code request fails.
    servico->conectada = false;
    // Affects the second call only: the code still appears, then is withdrawn when the wait fails.
    servico->falhaDaEspera = "o código expirou";
    modelo->entrarNaMicrosoft();
    ASSERT_TRUE(soltar());
    EXPECT_TRUE(modelo->codigo());
    ASSERT_TRUE(soltar());
    EXPECT_EQ(modelo->codigo(), std::nullopt);
    EXPECT_FALSE(modelo->microsoftConectada());
    EXPECT_EQ(modelo->andamento(), Andamento::erro("O login Microsoft não foi concluído: o código expirou"));

    // Now the first call fails, so no code is shown and the wait is not reached.
    servico->falhaDoCodigo = "o projeto importado não tem Teams no Portal";
    servico->conectada = true;  // stored meanwhile: read again after the failure
    modelo->entrarNaMicrosoft();
    soltarTudo(*executor);
    EXPECT_EQ(modelo->codigo(), std::nullopt);
    EXPECT_TRUE(modelo->microsoftConectada());
    EXPECT_EQ(modelo->andamento(),
              Andamento::erro("O login Microsoft não foi concluído: o projeto importado não tem Teams no Portal"));
    auto chamadas = servico->chamadas();
    // Three sign-ins were started but only two got as far as waiting; the third stopped at the
    // code request.
    EXPECT_EQ(std::count(chamadas.begin(), chamadas.end(), "aguardarMicrosoft ABCD-1234"), 2);
}

TEST_F(ModeloDoAssistenteTest, CheckIsBusyThenKeepsItsResult) {
    importado();
    // An item that did not pass is a result, not a failed check, so the status line ends empty
    // instead of showing an error.
    servico->itens = {{"Teams", false, "sem acesso ao chat"}};
    modelo->verificar();
    EXPECT_EQ(modelo->andamento(), Andamento::ocupado("Conferindo o Teams e o SharePoint…"));
    soltarTudo(*executor);
    EXPECT_EQ(modelo->verificacao(), servico->itens);
    EXPECT_EQ(modelo->andamento(), Andamento{});

    servico->mapa = {{Ferramenta::grok, {true, std::nullopt}}};
    servico->conectada = true;
    modelo->verificarFerramentas();
    soltarTudo(*executor);
    EXPECT_EQ(modelo->ferramentas(), servico->mapa);
    EXPECT_TRUE(modelo->microsoftConectada());
    EXPECT_EQ(modelo->andamento(), Andamento{});  // the line is left alone
}

TEST_F(ModeloDoAssistenteTest, BlocksFollowToolsAgentsAndTheMicrosoftSignIn) {
    importado();
    EXPECT_EQ(modelo->situacoes(), (RegrasDoAssistente::Situacoes{
                                       {Ferramenta::claude, S::naoInstalada},
                                       {Ferramenta::grok, S::naoInstalada},
                                       {Ferramenta::codex, S::naoInstalada},
                                   }));
    // codex is absent from the map, so it counts as not installed. grok is installed with its
    // login unknown, which is treated the same as not signed in.
    servico->mapa = {{Ferramenta::claude, {true, true}}, {Ferramenta::grok, {true, std::nullopt}}};
    modelo->verificarFerramentas();
    soltarTudo(*executor);
    modelo->alternar(Ferramenta::codex);  // off
    modelo->definirParalelo({.grok = 1, .claude = 2, .codex = 4});
    EXPECT_EQ(modelo->situacoes().at(Ferramenta::grok), S::semLogin);
    // grok 1 plus claude 2. The 4 for codex is not counted because that tool is switched off, and
    // for the same reason its missing installation does not block.
    EXPECT_EQ(modelo->total(), 3);
    EXPECT_EQ(modelo->bloqueios(), (std::vector<std::string>{"grok: sem-login"}));
    modelo->concluir();
    EXPECT_EQ(executor->pendentes(), 0u);

    // With zero agents grok is not needed, so its missing login stops blocking even though the
    // tool stays switched on.
    modelo->definirParalelo({.grok = 0, .claude = 2, .codex = 4});
    EXPECT_TRUE(modelo->bloqueios().empty());
    servico->teams = true;
    modelo->importar();
    soltarTudo(*executor);
    EXPECT_TRUE(modelo->faltaMicrosoft());
    // The import above replaced the counts with the stored ones, so they are set again to bring
    // the grok block back.
    modelo->definirParalelo({.grok = 1, .claude = 2, .codex = 4});
    EXPECT_EQ(modelo->bloqueios(), (std::vector<std::string>{"grok: sem-login", "microsoft: sem-login"}));

    // codex is already off, so this leaves no active tool. The grok entry gives way to "nenhum
    // agente", while the sign-in block stays because it does not depend on the tools.
    for (Ferramenta f : {Ferramenta::claude, Ferramenta::grok}) modelo->alternar(f);
    EXPECT_TRUE(modelo->ativas().empty());
    EXPECT_EQ(modelo->total(), 0);
    EXPECT_EQ(modelo->bloqueios(), (std::vector<std::string>{"nenhum agente", "microsoft: sem-login"}));
    for (auto [f, s] : modelo->situacoes()) EXPECT_NE(s, S::naoLiberada);
}

TEST_F(ModeloDoAssistenteTest, FinishingSavesZeroForToolsSwitchedOffAndShowsDone) {
    // codex is installed and signed in, so the zero saved for it can only come from the switch.
    // For grok, the 7 set below must likewise be saved as 0.
    servico->mapa = {{Ferramenta::claude, {true, true}}, {Ferramenta::codex, {true, true}}};
    importado();
    modelo->definirParalelo({.grok = 7, .claude = 2, .codex = 3});
    modelo->alternar(Ferramenta::grok);
    modelo->alternar(Ferramenta::codex);
    ASSERT_TRUE(modelo->ir(Passo::verificacao));
    modelo->concluir();
    EXPECT_EQ(modelo->andamento(), Andamento{});  // no busy line while saving
    soltarTudo(*executor);
    EXPECT_EQ(servico->concluidos(), (std::vector<AgentesConfig>{{.grok = 0, .claude = 2, .codex = 0}}));
    EXPECT_EQ(modelo->passo(), Passo::concluido);
    EXPECT_EQ(modelo->total(), 2);
}

// The counters have no upper bound, the machine keeps at most 32: what is shown (and then
// counted on Concluído) is what is saved.
TEST_F(ModeloDoAssistenteTest, CountsAboveTheMachinesLimitAreClampedOnEveryWrite) {
    servico->mapa = {{Ferramenta::claude, {true, true}}, {Ferramenta::codex, {true, true}}, {Ferramenta::grok, {true, true}}};
    // The limit also applies to counts read from the machine: the stored 40 arrives in the model
    // as 32.
    servico->agentesGuardados = {.grok = 40, .claude = 1, .codex = 1};
    importado();
    EXPECT_EQ(modelo->paralelo().grok, 32);
    modelo->definirParalelo({.grok = 32, .claude = 33, .codex = 1000});
    EXPECT_EQ(modelo->paralelo(), (AgentesConfig{.grok = 32, .claude = 32, .codex = 32}));
    campos.clear();
    // 99 becomes 32 before the comparison with the current value, so nothing has changed and
    // nothing is announced.
    modelo->definirParalelo({.grok = 99, .claude = 32, .codex = 32});  // the same once clamped
    EXPECT_TRUE(campos.empty());
    ASSERT_TRUE(modelo->ir(Passo::verificacao));
    modelo->concluir();
    soltarTudo(*executor);
    EXPECT_EQ(servico->concluidos(), (std::vector<AgentesConfig>{{.grok = 32, .claude = 32, .codex = 32}}));
}

TEST_F(ModeloDoAssistenteTest, EqualWritesNotifyNothing) {
    servico->mapa = {{Ferramenta::claude, {true, true}}};
    importado();
    campos.clear();
    modelo->ir(Passo::configuracoes);  // clears the ok line: the one change
    modelo->carregarProjetos();
    modelo->verificarFerramentas();
    soltarTudo(*executor);
    modelo->definirEscolhido("LOJA");
    modelo->definirParalelo(modelo->paralelo());
    EXPECT_EQ(campos, (std::vector<Campo>{Campo::andamento}));
    // Two switches end where they began, yet each is a real change when it happens, so both are
    // announced.
    modelo->alternar(Ferramenta::grok);
    modelo->alternar(Ferramenta::grok);
    EXPECT_EQ(campos, (std::vector<Campo>{Campo::andamento, Campo::ativas, Campo::ativas}));
}

TEST_F(ModeloDoAssistenteTest, WithoutAServiceNothingRuns) {
    ModeloDoAssistente sem(nullptr, "estacao-teste", *ponte);
    sem.comecar("Ana Souza");
    EXPECT_EQ(sem.passo(), Passo::projeto);
    // With a project chosen, importar cannot be stopping merely for lack of a choice.
    sem.definirEscolhido("LOJA");
    sem.carregarProjetos();
    sem.importar();
    sem.verificarFerramentas();
    sem.instalar(Ferramenta::codex);
    sem.entrarNaMicrosoft();
    sem.verificar();
    sem.concluir();
    EXPECT_EQ(executor->pendentes(), 0u);
    EXPECT_EQ(sem.andamento(), Andamento{});
}

// A model dropped while its call is held on a real worker: the call is asked to stop, and
// its answer is never written.
TEST(ModeloDoAssistenteLargado, DroppedWhileACallIsHeldWritesNothing) {
    auto servico = std::make_shared<zentrivo::teste::ServicoFalsoDoAssistente>();
    zentrivo::teste::Portao portao;
    // Atomic because the worker thread writes it and the test thread reads it.
    std::atomic<bool> parado{false};
    servico->listaDeProjetos = {loja};
    // Runs on the worker and holds only the import; other calls pass straight through. It captures
    // locals by reference, and ponte is declared after them so that it is destroyed first.
    servico->antes = [&](const std::string& chamada, std::stop_token parar) {
        if (chamada != "importar LOJA") return;
        portao.passar(parar);
        parado = parar.stop_requested();
    };
    Ponte ponte(std::make_unique<PoolDeTrabalho>(1));
    auto modelo = std::make_unique<ModeloDoAssistente>(servico, "estacao-teste", ponte);
    int mudancas = 0;
    QObject::connect(modelo.get(), &ModeloDoAssistente::mudou, [&] { ++mudancas; });
    modelo->comecar("Ana Souza");
    // qWaitFor processes events while it waits, which lets the worker's answer reach the model on
    // this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modelo->escolhido().has_value(); }, 20'000));
    modelo->importar();
    // Waits until the import is held on the worker. Dropping the model earlier could cancel a call
    // that had not begun, which is a different case.
    ASSERT_TRUE(portao.chegaram(1));
    int antes = mudancas;
    modelo.reset();
    bool terminou = false;
    // Stands in as the receiver for the marker job, since the model is gone. When that job's
    // answer arrives, the held call has already finished, so the checks below are not made too
    // early.
    QObject vivo;
    ponte.emSegundoPlano(
        &vivo, [] {}, [&](Resultado<Nada>) { terminou = true; });  // one worker: runs after the held call
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminou; }, 20'000));
    EXPECT_TRUE(parado);
    EXPECT_EQ(mudancas, antes);
    EXPECT_EQ(servico->chamadas().back(), "microsoftConectada");  // the reads went on; nothing written
}

}  // namespace
}  // namespace zentrivo::visual

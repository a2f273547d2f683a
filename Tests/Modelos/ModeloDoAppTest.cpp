/*
 * Drives a view model one step at a time and compares its properties, its signals and the core's
 * call log. The model's work waits in a held executor; `soltar` runs one work and delivers its
 * continuation, so the states between steps can be asserted on the test's own thread. Only the
 * beat runs on another thread: `aberto` takes a model through its opening and waits for the first
 * beat to settle, and from then on the core's answers are changed through `ajustar`, under the
 * core's mutex.
 */
#include "ApoioDosModelos.hpp"

#include "Nucleo/Base/Erro.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

namespace zentrivo::visual {
namespace {

using teste::entregar;
using teste::soltarTudo;
using Tela = ModeloDoApp::Tela;

// Lets the tables write "no value" as null: null gives an empty optional, "Ana Souza" an optional
// holding that text. Building a std::string from null would be undefined.
std::optional<std::string> opcional(const char* texto) { return texto ? std::optional<std::string>(texto) : std::nullopt; }

// gtest builds a new fixture for each test, so core, executor and recorded assistants start
// afresh.
class ModeloDoAppTest : public ::testing::Test {
protected:
    std::shared_ptr<teste::NucleoFalso> nucleo = std::make_shared<teste::NucleoFalso>();
    // Does not own: the executor is handed to the bridge in `SetUp`, so this pointer must not be
    // used once `ponte` is gone.
    teste::ExecutorEmEspera* executor = nullptr;
    std::unique_ptr<Ponte> ponte;
    // The assistants given to the model, in order of creation. The model receives the ownership,
    // so an entry may be read only while the model keeps that assistant.
    std::vector<teste::AssistenteFalso*> assistentes;
    std::unique_ptr<ModeloDoApp> modelo;

    void SetUp() override {
        auto e = std::make_unique<teste::ExecutorEmEspera>();
        executor = e.get();
        ponte = std::make_unique<Ponte>(std::move(e));
        modelo = criar(nucleo);
    }
    void TearDown() override {
        // The model was built on `*ponte`, so it has to go before the bridge does.
        modelo.reset();
        ponte.reset();
    }

    // Takes the base type so that a test can pass null for a model without a core. The factory
    // records the raw pointer before it gives the assistant away, and it captures the fixture,
    // which must outlive the model.
    std::unique_ptr<ModeloDoApp> criar(std::shared_ptr<NucleoDoApp> n) {
        return std::make_unique<ModeloDoApp>(std::move(n), *ponte, [this](const std::string& maquina) {
            auto a = std::make_unique<teste::AssistenteFalso>(maquina);
            assistentes.push_back(a.get());
            return a;
        });
    }

    // One whole step: the work, then the continuation it posted to this thread. False means that
    // nothing was held, so `ASSERT_TRUE(soltar())` also proves that a work had been queued.
    bool soltar() {
        if (!executor->soltar()) return false;
        entregar();
        return true;
    }

    // The opening step run to its end, signed in or not, with or without a project.
    void aberto(bool conectada, bool projeto = true) {
        {
            // The scope frees the mutex before the works run; they call the core on this same
            // thread and would otherwise lock it twice.
            std::lock_guard trava(nucleo->mutex);
            nucleo->sessao = conectada;
            nucleo->projeto = projeto;
        }
        modelo->abrir();
        soltarTudo(*executor);
        // The beat's first report is in before the test goes on.
        ASSERT_TRUE(nucleo->relogio_->esperou(1));
        // The beat reports before it waits, so once the first wait is reached its reading is
        // already on its way to this thread. Delivering it here keeps it from arriving in the
        // middle of a later count of signals.
        entregar();
    }

    // Changes the fake's answers while the beat may be reading them.
    void ajustar(const std::function<void(teste::NucleoFalso&)>& f) {
        std::lock_guard trava(nucleo->mutex);
        // Runs with the mutex held: `f` may set fields, but must not call a method of the core
        // that locks.
        f(*nucleo);
    }

    // Only the project varies, so two calls with the same project give equal snapshots, which the
    // refresh test needs.
    static RetratoDaMaquina retrato(std::string projeto) {
        return RetratoDaMaquina{.maquina = "mac-a", .projeto = std::move(projeto), .agentes = {.claude = 2}};
    }
};

// The opening is two held works: the first resumes the session, the second enters the machine,
// reads it and looks for a project. They are released one by one to pin what the model shows in
// between.
TEST_F(ModeloDoAppTest, OpeningReadsTheSessionBeforePreparingTheMachineAndStartsOneBeat) {
    {
        std::lock_guard trava(nucleo->mutex);
        nucleo->sessao = true;
        nucleo->nomeDaPessoa = "Ana Souza";
        nucleo->leitura = {.motivo = "esta máquina ainda não atende um projeto"};
    }
    EXPECT_TRUE(modelo->iniciando());
    EXPECT_FALSE(modelo->precisaEntrar());
    modelo->entrar();  // the session is not read yet: nothing happens
    EXPECT_EQ(executor->pendentes(), 0u);
    EXPECT_FALSE(modelo->entrando());

    QSignalSpy iniciando(modelo.get(), &ModeloDoApp::iniciandoMudou);
    modelo->abrir();
    ASSERT_TRUE(soltar());
    EXPECT_EQ(nucleo->chamadas(), std::vector<std::string>{"retomarSessao"});
    EXPECT_FALSE(modelo->iniciando());  // cleared before the machine is prepared
    EXPECT_EQ(iniciando.count(), 1);
    EXPECT_TRUE(modelo->conectada());
    EXPECT_EQ(modelo->pessoa(), "Ana Souza");
    EXPECT_FALSE(modelo->ritmoIniciado());

    ASSERT_TRUE(soltar());  // the machine's refusal is dropped; the refresh still runs
    {
        // The beat may already be on its first tick: only the opening's own calls are checked here.
        auto chamadas = nucleo->chamadas();
        // With a quick beat the log could already read retomarSessao, entrarNaMaquina, ler,
        // temProjeto, tique, ler; the cut keeps the first four, whose order is fixed.
        if (chamadas.size() > 4) chamadas.resize(4);
        EXPECT_EQ(chamadas, (std::vector<std::string>{"retomarSessao", "entrarNaMaquina", "ler", "temProjeto"}));
    }
    EXPECT_EQ(modelo->motivo(), "esta máquina ainda não atende um projeto");
    ASSERT_EQ(assistentes.size(), 1u);  // signed in without a project
    EXPECT_EQ(modelo->assistente(), assistentes[0]);
    EXPECT_EQ(assistentes[0]->maquina, "mac-a");
    EXPECT_EQ(assistentes[0]->comecouCom, std::vector<std::string>{"Ana Souza"});

    // The first tick comes right after the opening step, then the beat waits 5 minutes.
    EXPECT_TRUE(modelo->ritmoIniciado());
    ASSERT_TRUE(nucleo->relogio_->esperou(1));
    // The first wait comes after the tick, so the count has settled and can be read without racing
    // the beat.
    EXPECT_EQ(nucleo->tiques(), 1);
    modelo->abrir();
    soltarTudo(*executor);
    EXPECT_EQ(nucleo->tiques(), 1);  // still one beat
}

// Each case opens signed out, queues one sign-in answered by the case's callable, and compares the
// whole end state. Core and model are replaced for each case, so no notice or name carries over;
// bridge and executor are shared.
TEST_F(ModeloDoAppTest, SignInOutcomesLeaveTheirExactNotice) {
    struct Caso {
        const char* nome;
        std::function<ResultadoDaEntrada()> entrada;
        // Decides what follows a successful sign-in: with a project the machine is prepared,
        // without one the assistant opens.
        bool projeto;
        const char* aviso;  // null: none
        bool conectada;
        const char* pessoa;  // null: none
        bool assistente;
    };
    // The refusal's reason brings its own full stop, and the notice goes on right after it:
    // "Dispositivo bloqueado." becomes "...: Dispositivo bloqueado. Resolva a causa...", with no
    // second stop. The failed case throws instead of returning, and its error text ends the
    // notice.
    const Caso casos[] = {
        {"signed in with a project", [] { return ResultadoDaEntrada::entrou("Ana Souza"); }, true, nullptr, true, "Ana Souza",
         false},
        {"signed in, no name, no project", [] { return ResultadoDaEntrada{ResultadoDaEntrada::Entrou{}}; }, false, nullptr, true,
         "Conta do Portal", true},
        {"refused", [] { return ResultadoDaEntrada::recusada("Dispositivo bloqueado."); }, true,
         "O Portal recusou a entrada: Dispositivo bloqueado. Resolva a causa e entre de novo.", false, nullptr, false},
        {"cancelled", [] { return ResultadoDaEntrada::cancelada(); }, true, nullptr, false, nullptr, false},
        {"not paired", [] { return ResultadoDaEntrada::naoPareada(); }, true,
         "Esta máquina (mac-a) não está cadastrada no seu nome. Peça ao administrador do Portal o cadastro dela no seu "
         "nome, ativa no projeto, e entre de novo.",
         false, nullptr, false},
        {"failed", []() -> ResultadoDaEntrada { throw Erro("o Portal não respondeu em 30 segundos."); }, true,
         "Não foi possível entrar: o Portal não respondeu em 30 segundos.", false, nullptr, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        nucleo = std::make_shared<teste::NucleoFalso>();
        modelo = criar(nucleo);
        // The previous case's model is gone by now and its assistants with it, so the old pointers
        // are dropped before the size is checked again.
        assistentes.clear();
        aberto(false, c.projeto);
        EXPECT_TRUE(modelo->precisaEntrar());
        ajustar([&](teste::NucleoFalso& n) { n.entrada = c.entrada; });
        // Attached after the opening, so it counts this sign-in alone.
        QSignalSpy entrando(modelo.get(), &ModeloDoApp::entrandoMudou);

        modelo->entrar();
        EXPECT_TRUE(modelo->entrando());
        modelo->entrar();  // one at a time
        // `aberto` left the queue empty, so the one held work belongs to the first `entrar` and
        // the second call added none.
        EXPECT_EQ(executor->pendentes(), 1u);
        soltarTudo(*executor);
        EXPECT_FALSE(modelo->entrando());
        // One signal as the sign-in starts and one as it ends; the ignored second call gives none.
        EXPECT_EQ(entrando.count(), 2);
        EXPECT_EQ(modelo->avisoDaEntrada(), opcional(c.aviso));
        EXPECT_EQ(modelo->conectada(), c.conectada);
        EXPECT_EQ(modelo->precisaEntrar(), !c.conectada);
        EXPECT_EQ(modelo->pessoa(), opcional(c.pessoa));
        EXPECT_EQ(assistentes.size(), c.assistente ? 1u : 0u);
        if (c.assistente) {
            // Only the case without a name opens an assistant, hence the fixed fallback text
            // instead of a name from the table.
            EXPECT_EQ(assistentes[0]->comecouCom, std::vector<std::string>{"Conta do Portal"});
        }
        auto chamadas = nucleo->chamadas();
        // Searches the whole log, opening and beat included, so in the five cases that expect no
        // `preparar` it must be absent from every step. Signed in with a project gives true;
        // signed in without one gives true && false, so false.
        bool preparou = std::find(chamadas.begin(), chamadas.end(), "preparar") != chamadas.end();
        EXPECT_EQ(preparou, c.conectada && c.projeto);
    }
}

TEST_F(ModeloDoAppTest, ANewSignInClearsTheNoticeAndCancelEndsItWithoutOne) {
    aberto(false);
    ajustar([&](teste::NucleoFalso& n) { n.entrada = [] { return ResultadoDaEntrada::recusada("x"); }; });
    modelo->entrar();
    soltarTudo(*executor);
    ASSERT_TRUE(modelo->avisoDaEntrada());

    ajustar([&](teste::NucleoFalso& n) { n.entrada = [] { return ResultadoDaEntrada::entrou("Ana"); }; });
    modelo->entrar();
    // The new sign-in is still held, so starting it is what cleared the notice, not its outcome.
    EXPECT_EQ(modelo->avisoDaEntrada(), std::nullopt);
    modelo->cancelarEntrada();  // returns at once; the held sign-in then ends cancelled
    EXPECT_TRUE(modelo->entrando());
    // The answer set is still `entrou("Ana")`, but the core's `entrar` looks at the stop token
    // first and returns `cancelada`.
    soltarTudo(*executor);
    EXPECT_FALSE(modelo->entrando());
    EXPECT_FALSE(modelo->conectada());
    EXPECT_EQ(modelo->avisoDaEntrada(), std::nullopt);

    // A later sign-in is not cancelled by the earlier cancel.
    modelo->entrar();
    soltarTudo(*executor);
    // The answer has not changed since the cancelled attempt; only the stop request made the
    // difference.
    EXPECT_TRUE(modelo->conectada());
}

TEST_F(ModeloDoAppTest, RefreshSwapsSnapshotAndReasonAndAnEqualSnapshotRedrawsNothing) {
    aberto(true);
    // Both spies start after the first beat's report, so they count the refreshes below and
    // nothing from the opening.
    QSignalSpy retratos(modelo.get(), &ModeloDoApp::retratoMudou);
    QSignalSpy motivos(modelo.get(), &ModeloDoApp::motivoMudou);
    ajustar([&](teste::NucleoFalso& n) { n.leitura = {.retrato = retrato("APP")}; });
    modelo->atualizar();
    soltarTudo(*executor);
    EXPECT_EQ(modelo->retrato(), retrato("APP"));
    EXPECT_EQ(modelo->motivo(), std::nullopt);
    EXPECT_EQ(retratos.count(), 1);

    modelo->atualizar();
    soltarTudo(*executor);
    EXPECT_EQ(retratos.count(), 1);  // equal field by field: no signal
    // The core's default reading has neither snapshot nor reason, so the reason was empty before
    // both refreshes and stayed so.
    EXPECT_EQ(motivos.count(), 0);

    ajustar([&](teste::NucleoFalso& n) { n.leitura = {.motivo = "o Portal recusou esta máquina"}; });
    modelo->atualizar();
    soltarTudo(*executor);
    EXPECT_EQ(modelo->retrato(), std::nullopt);
    EXPECT_EQ(modelo->motivo(), "o Portal recusou esta máquina");
    // The snapshot changed twice, from none to "APP" and back to none; the reason changed once,
    // from none to the text.
    EXPECT_EQ(retratos.count(), 2);
    EXPECT_EQ(motivos.count(), 1);
}

TEST_F(ModeloDoAppTest, CycleActionsReachTheCoreRefreshAndTheFirstToEndClearsBusy) {
    aberto(true);
    // Marks the end of the opening's and first beat's calls, so the slice taken later holds only
    // what the actions caused.
    const auto antes = nucleo->chamadas().size();
    auto acoes = modelo->acoes();
    acoes.pausar();
    acoes.retomar();
    acoes.mudarAgentes({.grok = 1, .claude = 2, .codex = 3});
    acoes.decidirResposta("msg-7", true);
    EXPECT_TRUE(modelo->ocupado());
    // Unlike sign-in, actions are not limited to one at a time: all four are held together.
    EXPECT_EQ(executor->pendentes(), 4u);
    ASSERT_TRUE(soltar());
    EXPECT_FALSE(modelo->ocupado());  // three still run: as specified, the first to end clears it
    soltarTudo(*executor);
    const std::vector<AcaoNoCiclo> esperadas{{AcaoNoCiclo::Pausar{}},
                                             {AcaoNoCiclo::Retomar{}},
                                             {AcaoNoCiclo::DefinirAgentes{{.grok = 1, .claude = 2, .codex = 3}}},
                                             {AcaoNoCiclo::DecidirResposta{"msg-7", true}}};
    EXPECT_EQ(nucleo->acoes(), esperadas);
    auto chamadas = nucleo->chamadas();
    // Each action is followed by its own reading before the next one starts, hence four pairs of
    // agir and ler. The first pair comes from the single `soltar`, the other three from
    // `soltarTudo`.
    EXPECT_EQ(std::vector<std::string>(chamadas.begin() + static_cast<long>(antes), chamadas.end()),
              (std::vector<std::string>{"agir", "ler", "agir", "ler", "agir", "ler", "agir", "ler"}));

    // "Rodar ciclo agora" and "Verificar" leave `ocupado` alone.
    ajustar([&](teste::NucleoFalso& n) { n.itens = {{.ok = true, .texto = "Teams conectado"}}; });
    QSignalSpy ocupado(modelo.get(), &ModeloDoApp::ocupadoMudou);
    acoes.rodarCiclo();
    acoes.verificar();
    soltarTudo(*executor);
    // Counting signals is stricter than reading `ocupado` at the end, as it would also catch a
    // flag that rose and fell again.
    EXPECT_EQ(ocupado.count(), 0);
    EXPECT_EQ(modelo->verificacao(), nucleo->itens);
    // Works run in the order they were queued, and `verificar` was asked last.
    EXPECT_EQ(nucleo->chamadas().back(), "verificacao");
}

TEST_F(ModeloDoAppTest, AssistantClosesBackToTheSessionAndSignOutForgetsThePerson) {
    {
        std::lock_guard trava(nucleo->mutex);
        nucleo->nomeDaPessoa = "Ana";
    }
    // Signed in without a project, so the opening itself leaves an assistant open to be closed.
    aberto(true, false);
    ASSERT_NE(modelo->assistente(), nullptr);
    ajustar([&](teste::NucleoFalso& n) { n.leitura = {.retrato = retrato("APP")}; });
    modelo->fecharAssistente();
    // The assistant goes at once, before any held work runs; the new snapshot comes only with the
    // refresh released next.
    EXPECT_EQ(modelo->assistente(), nullptr);
    soltarTudo(*executor);
    EXPECT_TRUE(modelo->conectada());
    EXPECT_EQ(modelo->retrato(), retrato("APP"));
    EXPECT_EQ(nucleo->chamadas().back(), "ler");

    // Opened again so that the sign-out has an assistant to close.
    modelo->abrirAssistente();
    ASSERT_NE(modelo->assistente(), nullptr);
    ajustar([&](teste::NucleoFalso& n) { n.leitura = {.motivo = "ninguém entrou no Portal"}; });
    modelo->sair();
    soltarTudo(*executor);  // the Portal's failure to sign out is ignored
    EXPECT_FALSE(modelo->conectada());
    EXPECT_EQ(modelo->pessoa(), std::nullopt);
    EXPECT_EQ(modelo->assistente(), nullptr);
    EXPECT_EQ(modelo->motivo(), "ninguém entrou no Portal");
    EXPECT_TRUE(modelo->precisaEntrar());
    auto chamadas = nucleo->chamadas();
    // The core's `sair` throws, yet `preparar` and `ler` follow it, so the failure does not cut
    // the sequence short. The opening alone logs more than three calls, so stepping back three
    // from the end stays inside the list.
    EXPECT_EQ(std::vector<std::string>(chamadas.end() - 3, chamadas.end()),
              (std::vector<std::string>{"sair", "preparar", "ler"}));
}

TEST_F(ModeloDoAppTest, WithoutACoreEveryOperationDoesNothing) {
    // Replaces the model from `SetUp`, which was never opened, so the queue and the list of
    // assistants are still empty.
    modelo = criar(nullptr);
    EXPECT_FALSE(modelo->iniciando());
    EXPECT_FALSE(modelo->precisaEntrar());
    QSignalSpy ocupado(modelo.get(), &ModeloDoApp::ocupadoMudou);
    auto acoes = modelo->acoes();
    const std::function<void()> operacoes[] = {
        [&] { modelo->abrir(); },   [&] { modelo->atualizar(); },       [&] { modelo->tique(); },
        [&] { modelo->entrar(); },  [&] { modelo->cancelarEntrada(); }, [&] { modelo->verificar(); },
        [&] { modelo->sair(); },    [&] { modelo->abrirAssistente(); }, [&] { modelo->fecharAssistente(); },
        [&] { acoes.pausar(); },    [&] { acoes.retomar(); },           [&] { acoes.rodarCiclo(); },
        [&] { acoes.verificar(); }, [&] { acoes.mudarAgentes({}); },    [&] { acoes.decidirResposta("m", true); },
    };
    for (const auto& op : operacoes) op();
    // The calls stop before anything is queued, not inside a work that then finds no core.
    EXPECT_EQ(executor->pendentes(), 0u);
    EXPECT_EQ(ocupado.count(), 0);
    EXPECT_FALSE(modelo->ritmoIniciado());
    EXPECT_FALSE(modelo->entrando());
    EXPECT_EQ(modelo->assistente(), nullptr);
    EXPECT_TRUE(assistentes.empty());
}

TEST_F(ModeloDoAppTest, ADroppedModelIsNeverWrittenAndItsSignInIsStopped) {
    aberto(false);
    modelo->atualizar();
    modelo->entrar();
    // Set after `entrar` but still in time: the core reads its answer when the held work runs, not
    // when it is queued.
    ajustar([&](teste::NucleoFalso& n) { n.entrada = [] { return ResultadoDaEntrada::entrou("Ana"); }; });
    auto acoes = modelo->acoes();
    modelo.reset();
    acoes.pausar();  // the actions outlive the model harmlessly
    // The refresh and the sign-in, both queued before the model went; `pausar` added nothing.
    EXPECT_EQ(executor->pendentes(), 2u);
    soltarTudo(*executor);  // runs the held calls; their results find no model
    auto chamadas = nucleo->chamadas();
    // A stopped sign-in is still logged as `entrar`. In the table of outcomes a sign-in with a
    // project leads to `preparar`; here there is a project too, yet nothing follows.
    EXPECT_EQ(chamadas.back(), "entrar");
    EXPECT_TRUE(nucleo->acoes().empty());
}

// Checks each label both ways, from screen to text and back, and pins the order in which the
// screens are listed.
TEST(Tela, LabelsInOrderAndOnlyExactTextsReadBack) {
    std::vector<std::string_view> rotulos;
    for (auto t : ModeloDoApp::todasAsTelas) {
        rotulos.push_back(rawValue(t));
        EXPECT_EQ(telaDe(rawValue(t)), t);
    }
    EXPECT_EQ(rotulos, (std::vector<std::string_view>{"Início", "Máquina", "Custo", "Conta"}));
    // Matching is exact: "inicio" lacks the capital and the accent, and "Conta " has a trailing
    // space, so neither names a screen.
    EXPECT_EQ(telaDe("inicio"), std::nullopt);
    EXPECT_EQ(telaDe("Conta "), std::nullopt);
}

}  // namespace
}  // namespace zentrivo::visual

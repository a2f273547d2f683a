/*
 * Drives the assistant page through its five steps and the closing screen, from both sides: clicks
 * on the page must reach the model, and changes made to the model must show on the page. Service
 * calls are held in an executor, so a test can look at the busy state first and then let the work
 * finish. Most checks compare the visible texts in order, which pins wording, sequence and
 * visibility at once. Fake service answers have to be set before the call that reads them. The
 * last two tests compare whole screens with stored images.
 */
#include "ApoioVisual.hpp"
#include "Retratos.hpp"

#include "Apoio/ServicoFalsoDoAssistente.hpp"
#include "Modelos/ExecutorEmEspera.hpp"
#include "Visual/Componentes/AgentesEmParalelo.hpp"
#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/BotaoLivre.hpp"
#include "Visual/Componentes/Lista.hpp"
#include "Visual/Componentes/Marcador.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Componentes/Selo.hpp"
#include "Visual/Desenho/Aparencia.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Telas/Comum.hpp"
#include "Visual/Telas/TelaAssistente.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include <memory>

namespace zentrivo::visual {
namespace {

using namespace teste;
using Passo = ModeloDoAssistente::Passo;
using Andamento = ModeloDoAssistente::Andamento;

// Spells out the encoding for literals with accents or other characters outside ASCII.
QString u(const char* texto) { return QString::fromUtf8(texto); }

// A model over a fake service whose calls are held until `pronto` runs them, and its page
// laid out at the window's default size.
class TelaAssistenteTest : public ::testing::Test {
protected:
    // Shared with the model, so a test can go on changing the answers after the model has been
    // built.
    std::shared_ptr<zentrivo::teste::ServicoFalsoDoAssistente> servico =
        std::make_shared<zentrivo::teste::ServicoFalsoDoAssistente>();
    // Borrowed from ponte, which owns the executor; it may only be used while ponte exists.
    ExecutorEmEspera* executor = nullptr;
    // The model holds on to ponte and the page to the model, so the three are declared in the
    // order they are built and, by default, destroyed in reverse.
    std::unique_ptr<Ponte> ponte;
    std::unique_ptr<ModeloDoAssistente> modelo;
    std::unique_ptr<TelaAssistente> tela;
    // Counts how often the page asked to be left.
    int saidas = 0;

    void SetUp() override {
        auto e = std::make_unique<ExecutorEmEspera>();
        // The pointer is taken before the move, as e is empty afterwards.
        executor = e.get();
        ponte = std::make_unique<Ponte>(std::move(e));
        servico->listaDeProjetos = {{"LOJA", "Loja"}, {"APP", "Aplicativo"}};
        // This gives one tool in each state: Claude installed and signed in, Grok installed with
        // its sign-in unknown, which the page shows as still missing, and Codex absent from the
        // map, shown as not installed.
        servico->mapa = {{Ferramenta::claude, {true, true}}, {Ferramenta::grok, {true, std::nullopt}}};
        servico->mensagemDaImportacao = "Projeto LOJA importado do Portal.";
        modelo = std::make_unique<ModeloDoAssistente>(servico, "estacao-teste", *ponte);
        tela = std::make_unique<TelaAssistente>(*modelo, [this] { ++saidas; });
        // Lays the page out once, so that widgets have their real size and place before the first
        // click.
        foto();
    }
    void TearDown() override {
        // Page, model and bridge go in the reverse of the order they were built, so none outlives
        // what it uses by default.
        tela.reset();
        modelo.reset();
        ponte.reset();
        // The appearance is shared by the whole process, so a dark test would otherwise leak into
        // the next one.
        definirAparencia(Aparencia::clara);
    }

    void pronto() { soltarTudo(*executor); }
    // The page as the window shows it: the layout requests of the last changes handled first.
    QImage foto() {
        QCoreApplication::processEvents();
        entregar();
        return renderizar(*tela, {1280, 860});
    }
    // Signs a person in and lets the held calls finish, which leaves the model on the project step
    // with the first project chosen.
    void aberto(const std::string& pessoa = "Ana Souza") {
        modelo->comecar(pessoa);
        pronto();
    }
    // Goes on from aberto by clicking the button for the default project, so it needs Loja first
    // in the fake list and no import failure set.
    void importado() {
        aberto();
        clicar("Continuar com o Loja");
        pronto();
        ASSERT_EQ(modelo->passo(), Passo::configuracoes);
    }
    // Moves the model directly, without a click, so nothing that the page does on a click takes
    // place. A refused move is reported as a failure, but the assertion leaves only this helper
    // and the test goes on.
    void em(Passo passo) { ASSERT_TRUE(modelo->ir(passo)); }

    // The visible texts in order, without the empty ones of label-less buttons.
    QStringList textos() const {
        QStringList r = teste::textos(*tela);
        r.removeAll(QString());
        return r;
    }
    // The one visible button with that text.
    Botao* botao(const QString& texto) const {
        // Walks through all the buttons instead of stopping at the first match, so a second
        // visible one with the same text fails the test. Without a match the failure is recorded
        // and null is returned.
        Botao* achado = nullptr;
        for (Botao* b : tela->findChildren<Botao*>()) {
            // isVisibleTo asks about the button's state below the page, so it works even when the
            // page itself is not on screen.
            if (b->text() != texto || !b->isVisibleTo(tela.get())) continue;
            EXPECT_EQ(achado, nullptr) << texto.toStdString() << " twice";
            achado = b;
        }
        EXPECT_NE(achado, nullptr) << texto.toStdString();
        return achado;
    }
    // Unlike botao, this records no failure, so it can be used where the answer may be no.
    bool visivel(const QString& texto) const {
        for (Botao* b : tela->findChildren<Botao*>())
            if (b->text() == texto && b->isVisibleTo(tela.get())) return true;
        return false;
    }
    void clicar(const QString& texto) {
        if (Botao* b = botao(texto)) QTest::mouseClick(b, Qt::LeftButton);
    }
    // These buttons are found by accessible name, since their visible text sits in child labels
    // and not in the button. The first visible match is returned.
    BotaoLivre* botaoLivre(const QString& nome) const {
        for (BotaoLivre* b : tela->findChildren<BotaoLivre*>())
            if (b->accessibleName() == nome && b->isVisibleTo(tela.get())) return b;
        ADD_FAILURE() << nome.toStdString();
        return nullptr;
    }
    // Clicks an entry of the step list. Unlike em, this goes through the page, which may refuse
    // the move or start the check along with it.
    void passo(const QString& nome) { QTest::mouseClick(botaoLivre(nome), Qt::LeftButton); }
    // The visible rows of the list that holds the row showing `texto`.
    ItemLista* linhaCom(const QString& texto) const {
        // Returns the first visible row that has a label with exactly this text; part of a text is
        // not enough.
        for (ItemLista* l : tela->findChildren<ItemLista*>()) {
            if (!l->isVisibleTo(tela.get())) continue;
            for (Rotulo* r : l->findChildren<Rotulo*>())
                if (r->text() == texto) return l;
        }
        ADD_FAILURE() << texto.toStdString();
        return nullptr;
    }
    // The badge beside a row's title.
    std::pair<QString, Selo::Tom> selo(const QString& titulo) const {
        ItemLista* l = linhaCom(titulo);
        Selo* s = l ? l->findChild<Selo*>() : nullptr;
        // A row without a badge gives an empty text, so a comparison fails in an orderly way
        // instead of reading through null.
        if (!s) return {};
        return {s->texto(), s->tom()};
    }
};

TEST_F(TelaAssistenteTest, SignInStepWithoutAPersonRefusesToGoOn) {
    // The first nine texts are the two of the signature, the five step names, then title and
    // description; the step's own content starts at index 9.
    QStringList t = textos();
    EXPECT_EQ(t.mid(0, 9), (QStringList{"Velquora", "Zentrivo", "Entrar", "Projeto", u("Configurações"), "Agentes em paralelo",
                                        u("Verificação"), "Entrar pelo Portal", u("Configurar novo projeto · passo 1 de 5")}));
    EXPECT_EQ(
        t.mid(9),
        (QStringList{u("Esta máquina está ligada à sua conta"),
                     u("Configure o acesso, as ferramentas e os agentes desta máquina."), u("Conta do Portal · estacao-teste"),
                     u("Token próprio da máquina ligado à sua conta, guardado pelo app."), "Ligada", "Continuar"}));
    // The button stays enabled without a person; it is the model that refuses the move, as the
    // unchanged step shows.
    ASSERT_TRUE(botao("Continuar")->isEnabled());
    clicar("Continuar");
    EXPECT_EQ(modelo->passo(), Passo::entrar);

    aberto();
    // Signing in has already moved on to the project step, so the test has to go back to see the
    // greeting.
    em(Passo::entrar);
    EXPECT_TRUE(textos().contains(u("Olá, Ana Souza")));
    EXPECT_TRUE(textos().contains(u("Ana Souza · estacao-teste")));
    clicar("Continuar");
    EXPECT_EQ(modelo->passo(), Passo::projeto);
}

TEST_F(TelaAssistenteTest, ProjectStepChoosesImportsAndShowsTheOutcome) {
    // Emptied before aberto, because signing in is what loads the list.
    servico->listaDeProjetos = {};
    aberto();
    // The name of the last step ends the step list, so what follows it is the page's title,
    // description and content.
    EXPECT_EQ(entre(textos(), u("Verificação")),
              (QStringList{"Nenhum projeto liberado", u("Configurar novo projeto · passo 2 de 5"), "Projetos de Ana Souza",
                           "Configure um projeto por vez nesta máquina.", u("Nenhum projeto está liberado para esta conta."),
                           "Atualizar lista", "Voltar", "Continuar"}));
    EXPECT_FALSE(botao("Continuar")->isEnabled());
    // Changing the service alone does nothing to the page; the new list shows only after the
    // refresh is clicked and run.
    servico->listaDeProjetos = {{"LOJA", "Loja"}, {"APP", "Aplicativo"}};
    clicar("Atualizar lista");
    pronto();
    EXPECT_EQ(entre(textos(), "Configure um projeto por vez nesta máquina."),
              (QStringList{"LOJA", "Loja", "APP", "Aplicativo", "Voltar", "Continuar com o Loja"}));
    EXPECT_EQ(textos()[7], "Escolha um projeto");
    EXPECT_TRUE(botao("Continuar com o Loja")->isEnabled());

    QTest::mouseClick(linhaCom("Aplicativo"), Qt::LeftButton);
    EXPECT_EQ(modelo->escolhido(), "APP");
    EXPECT_TRUE(linhaCom("Aplicativo")->findChild<Marcador*>()->marcado());
    EXPECT_FALSE(linhaCom("Loja")->findChild<Marcador*>()->marcado());

    servico->falhaDaImportacao = "esta máquina já atende o projeto LOJA";
    // The import is held here, so the lines up to pronto see the page while it is busy.
    clicar("Continuar com o Aplicativo");
    EXPECT_EQ(textos().back(), u("Importando o projeto…"));
    EXPECT_FALSE(botao("Voltar")->isEnabled());
    EXPECT_FALSE(botao("Continuar com o Aplicativo")->isEnabled());
    // Still enabled while busy: the step list and the project rows.
    QTest::mouseClick(linhaCom("Loja"), Qt::LeftButton);
    // The choice may change while an import runs; the import already started is still the one for
    // the Aplicativo project.
    EXPECT_EQ(modelo->escolhido(), "LOJA");
    EXPECT_TRUE(botaoLivre("Entrar")->isEnabled());
    pronto();
    EXPECT_EQ(textos().back(), u("O projeto não foi importado: esta máquina já atende o projeto LOJA"));
    // findChildren returns hidden labels too, so this also shows that no hidden label comes after
    // the message.
    EXPECT_EQ(tela->findChildren<Rotulo*>().back()->text(), textos().back());

    // A set failure would meet the next import as well, so it is cleared before the second try.
    servico->falhaDaImportacao.reset();
    clicar("Continuar com o Loja");
    pronto();
    EXPECT_EQ(modelo->passo(), Passo::configuracoes);
    EXPECT_EQ(textos().back(), "Projeto LOJA importado do Portal.");  // the ok badge
}

TEST_F(TelaAssistenteTest, DescriptionNamesTheProjectOnlyOnStepsThreeToFive) {
    importado();
    const QString descricoes[] = {u("Configurar novo projeto · passo 1 de 5"), u("Configurar novo projeto · passo 2 de 5"),
                                  u("Configurar novo projeto · passo 3 de 5 · Loja (LOJA)"),
                                  u("Configurar novo projeto · passo 4 de 5 · Loja (LOJA)"),
                                  u("Configurar novo projeto · passo 5 de 5 · Loja (LOJA)")};
    const QString titulos[] = {u("Olá, Ana Souza"), "Escolha um projeto", u("Configurações do Loja"), "Agentes em paralelo",
                               u("Verificação do Loja")};
    // Index 7 is the title and 8 the description, after two signature texts and five step names.
    // The project is already imported at each step, yet the first two descriptions leave it out.
    for (int i = 0; i < 5; ++i) {
        em(ModeloDoAssistente::todosOsPassos[i]);
        QStringList t = textos();
        EXPECT_EQ(t.mid(7, 2), (QStringList{titulos[i], descricoes[i]})) << i;
    }
    for (Ferramenta f : {Ferramenta::grok, Ferramenta::codex}) modelo->alternar(f);  // not ready: they would block
    modelo->concluir();
    pronto();
    QStringList t = textos();
    // The closing screen has no step list, so its description and title follow the signature
    // directly.
    EXPECT_EQ(t.mid(0, 4), (QStringList{"Velquora", "Zentrivo", "Projeto Loja configurado nesta máquina", "Tudo pronto, Ana"}));
}

TEST_F(TelaAssistenteTest, StepMarksShowDoneCurrentAndLater) {
    importado();
    // The fourth step is current, so indexes 0 to 2 count as done and 4 as later.
    em(Passo::agentes);
    QImage imagem = foto();
    for (int i = 0; i < 5; ++i) {
        BotaoLivre* b = botaoLivre(qtexto(nome(ModeloDoAssistente::todosOsPassos[i])));
        // Three pixels in from the left edge at half height: inside the button, but clear of its
        // circle and text, so the pixel is pure background.
        QPoint borda = b->mapTo(tela.get(), QPoint(3, b->height() / 2));
        const bool atual = i == 3, feito = i < 3;
        EXPECT_EQ(rgb(imagem, borda.x(), borda.y()), atual ? 0x14181Eu : 0xEEF1F4u) << i;
        Rotulo* nomeDoPasso = b->findChild<Rotulo*>();
        EXPECT_EQ(nomeDoPasso->cor(), atual || feito ? CorTema::texto : CorTema::terciario) << i;
        EXPECT_EQ(nomeDoPasso->font().weight(), atual ? QFont::DemiBold : QFont::Normal) << i;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        // The current step is also marked as selected for assistive tools, so it can be told apart
        // without seeing the colour.
        EXPECT_EQ(a->state().selected, atual) << i;
        EXPECT_EQ(a->text(QAccessible::Name), qtexto(nome(ModeloDoAssistente::todosOsPassos[i])));
    }
    // The circle of a done step holds the tick, of a later one its number: the centre of a
    // tick is empty, the centre of "5" is not.
    BotaoLivre* feito = botaoLivre("Entrar");
    QPoint centro = feito->mapTo(tela.get(), QPoint(11, feito->height() / 2));
    // Taken 4 pixels up and left of the circle's centre, beside the tick, where only the
    // background may show.
    EXPECT_EQ(rgb(imagem, centro.x() - 4, centro.y() - 4), 0xEEF1F4u);
}

TEST_F(TelaAssistenteTest, CheckRunsFromTheStepListOnlyAfterAnAcceptedMove) {
    aberto();
    passo(u("Verificação"));
    EXPECT_EQ(modelo->passo(), Passo::projeto);
    // No held call means that the refused move did not start a check behind the page's back.
    EXPECT_EQ(executor->pendentes(), 0u);
    clicar("Continuar com o Loja");
    pronto();
    passo(u("Verificação"));
    EXPECT_EQ(modelo->passo(), Passo::verificacao);
    // The accepted click both moved the step and started the check, which is still held, so its
    // progress text is showing.
    EXPECT_EQ(textos().back(), u("Conferindo o Teams e o SharePoint…"));
    EXPECT_FALSE(botao("Verificar de novo")->isEnabled());
    EXPECT_FALSE(botao("Concluir")->isEnabled());
    pronto();
    EXPECT_EQ(servico->chamadas().back(), "verificar");

    // Agentes' "Continuar" runs the check even when the move is refused (another project
    // chosen since the import).
    em(Passo::agentes);
    // The import was for LOJA, so with APP chosen the model no longer lets the check step open.
    modelo->definirEscolhido("APP");
    clicar("Continuar");
    EXPECT_EQ(modelo->passo(), Passo::agentes);
    EXPECT_EQ(modelo->andamento(), Andamento::ocupado(u("Conferindo o Teams e o SharePoint…").toStdString()));
}

TEST_F(TelaAssistenteTest, ToolsStepSwitchesInstallsAndStaysUsableWhileBusy) {
    importado();
    // The texts follow the three states of the fake tools: ready has no button, not installed
    // offers the install, and a missing sign-in offers another look.
    EXPECT_EQ(
        entre(textos(), u("Ative as ferramentas do projeto. Cada fabricante usa seu próprio login."),
              "Microsoft (Teams e SharePoint)"),
        (QStringList{"Claude Code", "Pronta", "Codex", u("Não instalada"), "Instalar", "Grok Build", "Falta entrar na sua conta",
                     u("Falta entrar: entre com o seu usuário do fabricante nesta máquina e verifique de novo. O app "
                       "não guarda essa senha."),
                     "Verificar de novo"}));
    EXPECT_EQ(selo("Claude Code").second, Selo::Tom::sucesso);
    EXPECT_EQ(selo("Grok Build").second, Selo::Tom::neutro);
    EXPECT_EQ(selo("Codex").second, Selo::Tom::neutro);

    // The install is held until pronto, which keeps the model busy for the checks below.
    clicar("Instalar");
    EXPECT_EQ(modelo->andamento(), Andamento::ocupado(u("Instalando o Codex…").toStdString()));
    // Busy: only the marks, the step list and "Verificar de novo" stay enabled.
    EXPECT_TRUE(modelo->ocupado());
    EXPECT_FALSE(botao("Instalar")->isEnabled());
    EXPECT_FALSE(botao("Voltar")->isEnabled());
    EXPECT_FALSE(botao("Continuar")->isEnabled());
    EXPECT_TRUE(botao("Verificar de novo")->isEnabled());
    EXPECT_TRUE(botaoLivre("Ativar Codex")->isEnabled());
    EXPECT_TRUE(botaoLivre("Projeto")->isEnabled());
    pronto();
    // The install is followed by one more service call, so it is the last but one.
    EXPECT_EQ(servico->chamadas().end()[-2], "instalar codex");
    EXPECT_TRUE(botao("Continuar")->isEnabled());

    for (const char* f : {"Ativar Claude Code", "Ativar Codex", "Ativar Grok Build"}) {
        BotaoLivre* b = botaoLivre(f);
        // Each tool starts switched on. The loop then turns one off per pass and compares the
        // drawn mark with the state given to assistive tools, so the two cannot drift apart.
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(b)->state().selected);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_FALSE(b->findChild<Marcador*>()->marcado());
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(b)->state().selected);
    }
    EXPECT_TRUE(modelo->ativas().empty());
    // With no active tool there is nothing to go on with; a single one is enough to open the way
    // again.
    EXPECT_FALSE(botao("Continuar")->isEnabled());
    QTest::mouseClick(botaoLivre("Ativar Codex"), Qt::LeftButton);
    EXPECT_EQ(modelo->ativas(), (RegrasDoAssistente::Liberadas{Ferramenta::codex}));
    clicar("Continuar");
    EXPECT_EQ(modelo->passo(), Passo::agentes);
}

TEST_F(TelaAssistenteTest, MicrosoftCardFollowsTheSignInAndNeverShowsTheDeviceSecret) {
    importado();
    // Cuts the card out of the page: the texts after its introduction and before the back button.
    auto microsoft = [&] {
        return entre(textos(), u("Avisos, autorizações e arquivos do projeto saem pela sua conta Microsoft."), "Voltar");
    };
    EXPECT_EQ(microsoft(), QStringList{u("O projeto não tem Teams configurado no Portal.")});

    servico->teams = true;
    // The project's Teams setting is taken in by an import, so after changing it on the service
    // the import has to run again.
    modelo->importar();
    pronto();
    EXPECT_EQ(microsoft(), QStringList{"Entrar na Microsoft"});
    clicar("Entrar na Microsoft");
    // Releases one held task only. That brings the code to the screen while the wait for the
    // sign-in stays held, so this middle state can be examined; entregar then hands the result to
    // the page.
    ASSERT_TRUE(executor->soltar());
    entregar();
    EXPECT_EQ(microsoft(), (QStringList{u("Abra https://microsoft.test/devicelogin e digite o código abaixo. Esta tela segue "
                                          "sozinha."),
                                        "ABCD-1234"}));
    Rotulo* codigo = nullptr;
    for (Rotulo* r : tela->findChildren<Rotulo*>())
        if (r->text() == "ABCD-1234") codigo = r;
    ASSERT_NE(codigo, nullptr);
    // The person has to type the code elsewhere, so it must be possible to select and copy it.
    EXPECT_TRUE(codigo->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(codigo->font(), Fonte::mono(22, 500));
    // Goes through each widget below the page, hidden ones included, and through tooltips and
    // accessibility texts as well as labels, since a value can leak without being drawn.
    for (QWidget* w : tela->findChildren<QWidget*>()) {
        for (const QString& t : {w->toolTip(), w->accessibleName(), w->accessibleDescription(),
                                 qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : QString()})
            EXPECT_FALSE(t.contains("segredo-do-dispositivo"));
    }
    // Running the rest completes the sign-in, and the card turns from the code to the connected
    // account.
    pronto();
    EXPECT_EQ(microsoft(), (QStringList{"Conta Microsoft", u("Login guardado no cofre de senhas desta máquina."), "Conectada"}));
}

TEST_F(TelaAssistenteTest, AgentsStepCountsOnlySwitchedOnToolsAndClampsTheCounters) {
    importado();
    modelo->alternar(Ferramenta::grok);
    em(Passo::agentes);
    // The sentence stands third from the end, before the two buttons. Grok has just been switched
    // off, so its agents are left out of the 2.
    EXPECT_EQ(textos().mid(textos().size() - 3),
              (QStringList{u("2 agentes em paralelo nesta máquina. Ferramenta não ativada no passo 3 fica com 0."), "Voltar",
                           "Continuar"}));
    // Grok's 4 do not count while it is off, so the total is 1 + 0 = 1 and the sentence turns to
    // the singular.
    modelo->definirParalelo({.grok = 4, .claude = 1, .codex = 0});
    EXPECT_EQ(textos().mid(textos().size() - 3, 1),
              QStringList{u("1 agente em paralelo nesta máquina. Ferramenta não ativada no passo 3 fica com 0.")});
    auto* contadores = tela->findChild<AgentesEmParalelo*>();
    // Sends the counters' signal directly with a value over the limit: 40 comes back as 32. Grok's
    // 4 are kept although the tool is off.
    emit contadores->pedido({.grok = 4, .claude = 40, .codex = 0});
    EXPECT_EQ(contadores->agentes(), (AgentesConfig{.grok = 4, .claude = 32, .codex = 0}));
    // The active tools now add up to 0. Grok's 4 do not help, so the step cannot be left.
    modelo->definirParalelo({.grok = 4, .claude = 0, .codex = 0});
    EXPECT_FALSE(botao("Continuar")->isEnabled());
}

TEST_F(TelaAssistenteTest, VerificationRowsAndTheBlockedSentence) {
    // Set before the check runs, since the rows are built from what the check returns.
    servico->itens = {{"Teams", false, "sem acesso ao chat"}, {"SharePoint", true, "biblioteca Documentos"}};
    importado();
    // Grok has an agent but no sign-in, which blocks the end; Codex is not installed but has no
    // agents, so it does not.
    modelo->definirParalelo({.grok = 1, .claude = 2, .codex = 0});
    passo(u("Verificação"));
    pronto();
    EXPECT_EQ(entre(textos(), u("Projeto e conexões"), "Verificar de novo"),
              (QStringList{u("Loja · LOJA"),
                           u("Ana Souza · estacao-teste · configuração do Portal"),
                           "Ok",
                           u("Repositório do produto"),
                           u("Ainda não clonado: importe de novo no passo 2"),
                           u("Pendência"),
                           "Claude Code",
                           u("Pronta · 2 agentes em paralelo"),
                           "Ok",
                           "Codex",
                           u("Não instalada · 0 agentes em paralelo"),
                           "Sem agentes",
                           "Grok Build",
                           u("Falta entrar na sua conta · 1 agente em paralelo"),
                           u("Pendência"),
                           "Teams",
                           "sem acesso ao chat",
                           "Falhou",
                           "SharePoint",
                           "biblioteca Documentos",
                           "Ok",
                           u("Concluir fica bloqueado até resolver: conecte as ferramentas com agentes em paralelo (passo 3), "
                             "ou ponha ao menos um agente (passo 4).")}));
    // The same missing readiness is judged by the number of agents: with 0 the badge stays
    // neutral, with 1 it turns into an error.
    EXPECT_EQ(selo("Codex").second, Selo::Tom::neutro);
    EXPECT_EQ(selo("Grok Build").second, Selo::Tom::erro);
    EXPECT_FALSE(botao("Concluir")->isEnabled());

    // Grok off: no block left; the repository and a failed check item do not block.
    modelo->alternar(Ferramenta::grok);
    EXPECT_FALSE(textos().contains("Grok Build"));
    EXPECT_TRUE(textos().contains("Tudo pronto para concluir"));
    EXPECT_TRUE(botao("Concluir")->isEnabled());

    // Teams brings a new requirement, a connected Microsoft account, and the fake service has none
    // yet. The import makes the model aware of it.
    servico->teams = true;
    modelo->importar();
    pronto();
    passo(u("Verificação"));
    pronto();
    EXPECT_EQ(selo("Conta Microsoft"), std::make_pair(u("Pendência"), Selo::Tom::erro));
    // The new row goes in after the tools, before the check items.
    EXPECT_GT(linhaCom("Falta Entrar na Microsoft (passo 3)")->y(), linhaCom("Claude Code")->y());
    EXPECT_LT(linhaCom("Falta Entrar na Microsoft (passo 3)")->y(), linhaCom("sem acesso ao chat")->y());
    // The sentence grows with the reasons: the Microsoft part is joined to the tools part, as both
    // belong to step 3.
    EXPECT_TRUE(
        textos().contains(u("Concluir fica bloqueado até resolver: conecte as ferramentas com agentes em paralelo e "
                            "entre na Microsoft (passo 3), ou ponha ao menos um agente (passo 4).")));
}

TEST_F(TelaAssistenteTest, DoneGreetsByFirstNameCountsPerToolAndLeaves) {
    for (const auto& [pessoa, saudacao] :
         std::vector<std::pair<std::string, QString>>{{"  Ana Souza", "Tudo pronto, Ana"}, {"", u("Tudo pronto, você")}}) {
        // The old page is still there when its model is replaced, so it has to bear the loss until
        // the next line replaces it as well.
        modelo = std::make_unique<ModeloDoAssistente>(servico, "estacao-teste", *ponte);
        tela = std::make_unique<TelaAssistente>(*modelo, [this] { ++saidas; });
        foto();
        // The leading blanks of the first name are skipped, so the greeting says Ana; without a
        // name it falls back to a general word.
        aberto(pessoa);
        clicar("Continuar com o Loja");
        pronto();
        modelo->alternar(Ferramenta::grok);
        modelo->definirParalelo({.grok = 5, .claude = 1, .codex = 0});
        // Moving the model directly starts no check, so nothing is held and the button to conclude
        // is enabled.
        em(Passo::verificacao);
        clicar("Concluir");
        pronto();
        EXPECT_EQ(textos().mid(2),
                  (QStringList{"Projeto Loja configurado nesta máquina", saudacao,
                               u("A configuração do Loja foi concluída para estacao-teste."),
                               "1 agente em paralelo nesta máquina", "Claude Code", "1", "Codex", "0", "Grok Build", "0",
                               u("A configuração do projeto veio do Portal e os agentes em paralelo ficaram gravados nesta "
                                 "máquina."),
                               "Ir para o painel"}));
    }
    // Grok was set to 5 but switched off, and it is stored as 0: the screen and the saved numbers
    // follow the active tools, not the raw counters.
    EXPECT_EQ(servico->concluidos().back(), (AgentesConfig{.grok = 0, .claude = 1, .codex = 0}));
    clicar("Ir para o painel");
    // Both pages share the counter, so 1 also shows that concluding alone does not leave the
    // assistant.
    EXPECT_EQ(saidas, 1);
}

TEST_F(TelaAssistenteTest, OutsideTextIsShownLiterally) {
    // Names of people and projects come from outside. Markup in them must appear as typed, which
    // needs plain-text labels throughout, so the loop below covers the hidden ones too.
    servico->listaDeProjetos = {{"X", "<b>X</b>"}};
    aberto("<i>Ana</i>");
    EXPECT_TRUE(textos().contains("<b>X</b>"));
    EXPECT_TRUE(textos().contains("Projetos de <i>Ana</i>"));
    EXPECT_TRUE(visivel("Continuar com o <b>X</b>"));
    for (Rotulo* r : tela->findChildren<Rotulo*>()) EXPECT_EQ(r->textFormat(), Qt::PlainText);
}

TEST_F(TelaAssistenteTest, PageStaysWhenTheModelGoesFirst) {
    aberto();
    // From here on the page has no model. The clicks must pass without effect and the texts stay
    // as they were last drawn.
    modelo.reset();
    clicar("Continuar com o Loja");
    QTest::mouseClick(linhaCom("Aplicativo"), Qt::LeftButton);
    EXPECT_TRUE(textos().contains("Escolha um projeto"));
}

TEST_F(TelaAssistenteTest, ReferenceScreenshots) {
    aberto();
    em(Passo::entrar);
    compararComReferencia(foto(), "assistente-entrar");
    em(Passo::projeto);
    // Set before the click that imports, and cleared after the picture, since it would make the
    // next import fail as well.
    servico->falhaDaImportacao = "esta máquina já atende o projeto APP";
    clicar("Continuar com o Loja");
    pronto();
    compararComReferencia(foto(), "assistente-projeto-erro");
    servico->falhaDaImportacao.reset();
    // Has to come before the import that succeeds, so that the Microsoft card appears in the
    // settings picture.
    servico->teams = true;
    clicar("Continuar com o Loja");
    pronto();
    compararComReferencia(foto(), "assistente-configuracoes");
    modelo->definirParalelo({.grok = 1, .claude = 2, .codex = 0});
    servico->itens = {{"Teams", false, "sem acesso ao chat"}};
    // A click in the step list, so that the check runs and its failed item is in the picture.
    passo(u("Verificação"));
    pronto();
    compararComReferencia(foto(), "assistente-verificacao-bloqueada");
    // Takes away both reasons for the block, Grok without a sign-in and the missing Microsoft
    // account; asking for the tools again lets the model see the second change.
    modelo->alternar(Ferramenta::grok);
    servico->conectada = true;
    modelo->verificarFerramentas();
    pronto();
    clicar("Concluir");
    pronto();
    compararComReferencia(foto(), "assistente-concluido");
}

TEST_F(TelaAssistenteTest, ReferenceScreenshotsDark) {
    // The page was built in the light appearance by SetUp, so the dark pictures also show that an
    // existing page follows the change.
    definirAparencia(Aparencia::escura);
    servico->teams = true;
    importado();
    clicar("Entrar na Microsoft");
    // Only one task is released, so the picture catches the code before the sign-in completes.
    ASSERT_TRUE(executor->soltar());
    entregar();
    compararComReferencia(foto(), "assistente-codigo-escuro");
    // Finishes the sign-in, so nothing is left running when the agents step is drawn.
    pronto();
    em(Passo::agentes);
    compararComReferencia(foto(), "assistente-agentes-escuro");
}

}  // namespace
}  // namespace zentrivo::visual

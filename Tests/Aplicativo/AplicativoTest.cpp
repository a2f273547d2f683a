// The application object as the program builds it, on the fake Portal, offscreen.
#include "Apoio/ApoioDoPortal.hpp"
#include "Apoio/ChamadasAssinadas.hpp"
#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/ProjetoNosFalsos.hpp"
#include "Apoio/RelogioDasBatidas.hpp"
#include "Apoio/SaidaDosAgentes.hpp"
#include "ApoioVisual.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Maquina/PastaDosPrompts.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/BotaoLivre.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Telas/MenuNativo.hpp"
#include "Visual/Telas/PainelDaBarra.hpp"
#include "Visual/Telas/TelaAssistente.hpp"
#include "Visual/Telas/TelaEntrar.hpp"
#include "ZentrivoNativo/Aplicativo.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zentrivo::nativo {
namespace {

namespace fs = std::filesystem;

bool ate(const std::function<bool()>& condicao) { return QTest::qWaitFor(condicao, 30'000); }

// The names of this process's threads, sorted.
std::multiset<std::string> threadsVivas() {
    std::multiset<std::string> nomes;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::string nome;
        std::getline(std::ifstream(e.path() / "comm"), nome);
        nomes.insert(nome);
    }
    return nomes;
}

class AtualizadorFalso final : public Atualizador {
public:
    void verificarEmSegundoPlano() override { ++verificacoes; }
    std::atomic<int> verificacoes{0};
};

// A start-up on the fake Portal: a data folder of its own, a secret store in memory, the fake's
// authority trusted, and a browser that completes the sign-in as a person would (at once, or
// when the test lets it with `voltarDoNavegador`).
struct Bancada {
    teste::ProjetoNosFalsos projeto;
    teste::PortalFalso& portal = projeto.portal;
    teste::PastaTemporaria tmp;
    std::shared_ptr<teste::CofreEmMemoria> cofre = std::make_shared<teste::CofreEmMemoria>();
    std::shared_ptr<AtualizadorFalso> atualizador = std::make_shared<AtualizadorFalso>();
    bool segurarNavegador = false;
    std::mutex mutex;
    std::vector<std::function<void()>> retornos;
    std::vector<std::jthread> navegacoes;

    EntornoDoAplicativo entorno() {
        EntornoDoAplicativo e;
        e.info = {{"EnderecoDoPortal", portal.endereco()}, {"CFBundleShortVersionString", "2.0.1"}};
        e.pastaDeDados = tmp / "dados";
        e.composicao.autoridadeDeTeste = portal.autoridadePem();
        e.composicao.cofre = cofre;
        e.composicao.fuso = Fuso::utc();
        e.ajustarMaquina = [](AjustesDaMaquina& a) { a.nome = teste::PortalFalso::dispositivo; };
        e.abrirEndereco = [this](const std::string& endereco) {
            auto retorno = teste::retornoDoNavegador(portal, endereco);
            std::lock_guard trava(mutex);
            if (segurarNavegador) retornos.push_back(std::move(retorno));
            else navegacoes.emplace_back(std::move(retorno));
        };
        e.fazerAtualizador = [this](AtualizadorDoFeed::Ajustes) { return atualizador; };
        e.trabalhadores = 2;
        return e;
    }

    // The browser held by `segurarNavegador` comes back to the application.
    bool voltarDoNavegador() {
        if (!ate([&] {
                std::lock_guard trava(mutex);
                return !retornos.empty();
            }))
            return false;
        std::lock_guard trava(mutex);
        for (auto& r : retornos) navegacoes.emplace_back(std::move(r));
        retornos.clear();
        return true;
    }
};

TEST(Aplicativo, SignsInThroughTheBrowserComesBackAndQuitsInOrderLeavingNoThread) {
    Bancada b;
    // Qt's own bus thread lives as long as the Qt application.
    (void)QDBusConnection::sessionBus();
    const auto antes = threadsVivas();
    {
        Aplicativo app(b.entorno());
        ASSERT_NE(app.maquina(), nullptr);
        QSignalSpy pedidos(&app, &Aplicativo::janelaPedida);
        ASSERT_TRUE(ate([&] { return app.modelo().ritmoIniciado(); }));
        EXPECT_TRUE(app.modelo().precisaEntrar());
        EXPECT_TRUE(app.janela().isVisible());
        EXPECT_EQ(app.janela().objectName(), "janela");
        app.janela().close();  // hidden, the application lives on
        EXPECT_FALSE(app.janela().isVisible());

        app.modelo().entrar();
        ASSERT_TRUE(ate([&] { return app.modelo().conectada(); }));
        EXPECT_EQ(app.modelo().pessoa(), "Ana Souza");
        // Signed in on a machine without a project: the setup assistant opens in the window.
        ASSERT_TRUE(ate([&] { return app.janela().conteudo() == visual::JanelaNativa::Conteudo::assistente; }));
        EXPECT_NE(qobject_cast<visual::TelaAssistente*>(app.janela().telaDoAssistente()), nullptr);
        // The return from the browser brings the window back, from the GUI thread.
        ASSERT_TRUE(ate([&] { return pedidos.count() == 1; }));
        EXPECT_TRUE(app.janela().isVisible());
        EXPECT_FALSE(app.pedido().pendente());

        // The Portal's "atualizar" reaches the updater through the delegate.
        app.delegado().atualizar();
        EXPECT_EQ(b.atualizador->verificacoes, 1);

        int terminos = 0;
        app.aoTerminar([&] { ++terminos; });
        app.sair();
        app.sair();
        EXPECT_EQ(terminos, 1);
        EXPECT_TRUE(app.saindo());
        // Nothing starts again once the quit began.
        app.modelo().entrar();
        EXPECT_FALSE(app.modelo().entrando());
    }
    b.navegacoes.clear();
    // A pool worker let go by its own pool's teardown ends on its own, just after.
    EXPECT_TRUE(ate([&] { return threadsVivas() == antes; }));
    EXPECT_EQ(threadsVivas(), antes);
}

TEST(Aplicativo, WithoutBuildSettingsOrAMachineTheWindowModelRunsWithoutACore) {
    Bancada b;
    Registro::Captura captura;
    // No settings at all, then a data folder that is a file: the machine cannot be made.
    auto semAjustes = b.entorno();
    semAjustes.info = nlohmann::json::object();
    auto semPasta = b.entorno();
    std::ofstream(b.tmp / "arquivo") << "x";
    semPasta.pastaDeDados = b.tmp / "arquivo";
    for (auto* entorno : {&semAjustes, &semPasta}) {
        Aplicativo app(std::move(*entorno));
        EXPECT_EQ(app.maquina(), nullptr);
        EXPECT_FALSE(app.modelo().temNucleo());
        EXPECT_FALSE(app.modelo().precisaEntrar());
        app.modelo().entrar();
        EXPECT_FALSE(app.modelo().entrando());
        int terminos = 0;
        app.aoTerminar([&] { ++terminos; });
        app.sair();
        EXPECT_EQ(terminos, 1);
    }
    EXPECT_TRUE(captura.contem("sem ajustes de montagem válidos"));
    EXPECT_TRUE(captura.contem("a máquina não pôde ser criada"));
}

TEST(Aplicativo, TheProgramFindsTheAgentsPromptsInItsInstallTree) {
    // The test program runs from the build tree, which has the install tree's shape.
    const auto entorno = EntornoDoAplicativo::doPrograma();
    ASSERT_TRUE(entorno.projetos.has_value());
    EXPECT_EQ(pastaDosPrompts(entorno.projetos), pastaDosPrompts(fs::path(ZENTRIVO_SHARE_DIR) / "projetos"));
    EXPECT_TRUE(pastaDosPrompts(entorno.projetos).has_value());
}

TEST(Aplicativo, OnlyALabBuildPointsTheProgramAtTheFakesItsSettingsName) {
    teste::PastaTemporaria tmp;
    const std::string pem = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    const auto autoridade = tmp.escrever("autoridade.pem", pem);
    const auto arquivo = tmp.escrever("laboratorio.json", nlohmann::json{{"autoridade", autoridade.string()},
                                                                         {"jira", "https://127.0.0.1:1/ex/jira/"},
                                                                         {"identidade", "https://127.0.0.1:2/"},
                                                                         {"graph", "https://127.0.0.1:2/v1.0"},
                                                                         {"paginaDeLogin", "https://127.0.0.1:2/devicelogin"},
                                                                         {"pastaPessoal", (tmp / "home").string()}}
                                                              .dump());
    const auto semAutoridade = tmp.escrever("sem-autoridade.json", R"({"jira":"https://127.0.0.1:1/ex/jira/"})");
    struct Caso {
        const char* nome;
        nlohmann::json info;
        bool noLaboratorio;
        std::optional<std::string> registro;
        bool semNucleo;
    };
    const std::string lab(EntornoDoAplicativo::chaveDoLaboratorio);
    const std::vector<Caso> casos{
        {"lab build", {{"AmbienteDoPortal", "laboratorio"}, {lab, arquivo.string()}}, true, "início de laboratório", false},
        {"production build", {{"AmbienteDoPortal", "producao"}, {lab, arquivo.string()}}, false, "ignorado", false},
        {"no environment", {{lab, arquivo.string()}}, false, "ignorado", false},
        {"lab build, file missing",
         {{"AmbienteDoPortal", "laboratorio"}, {lab, (tmp / "nada.json").string()}},
         false,
         "laboratório indisponível",
         true},
        {"lab build, no authority",
         {{"AmbienteDoPortal", "laboratorio"}, {lab, semAutoridade.string()}},
         false,
         "laboratório indisponível",
         true},
        {"lab build without the setting", {{"AmbienteDoPortal", "laboratorio"}}, false, std::nullopt, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Registro::Captura captura;
        EntornoDoAplicativo e;
        e.info = caso.info;
        e.info["EnderecoDoPortal"] = "https://127.0.0.1:3";
        e.abrirLaboratorio();
        EXPECT_EQ(e.composicao.autoridadeDeTeste, caso.noLaboratorio ? std::optional(pem) : std::nullopt);
        ASSERT_EQ(static_cast<bool>(e.ajustarMaquina), caso.noLaboratorio);
        if (caso.noLaboratorio) {
            AjustesDaMaquina a;
            e.ajustarMaquina(a);
            EXPECT_EQ(a.jira.central, "https://127.0.0.1:1/ex/jira/");
            EXPECT_EQ(a.teams.identidade, "https://127.0.0.1:2/");
            EXPECT_EQ(a.teams.graph, "https://127.0.0.1:2/v1.0");
            EXPECT_EQ(a.teams.paginaDeLogin, "https://127.0.0.1:2/devicelogin");
            EXPECT_EQ(a.ambiente.home, tmp / "home");
        }
        EXPECT_EQ(e.info.empty(), caso.semNucleo);
        EXPECT_EQ(captura.linhas().size(), caso.registro ? 1u : 0u);
        if (caso.registro) {
            EXPECT_TRUE(captura.contem(*caso.registro));
        }
    }
}

// --- The whole application, as a person walks through it ---

QString u(const char* texto) { return QString::fromUtf8(texto); }

// The one visible button of `raiz` with that text (a failure when none or several).
QAbstractButton* botao(const QWidget& raiz, const QString& texto) {
    QAbstractButton* achado = nullptr;
    for (auto* b : raiz.findChildren<visual::Botao*>()) {
        if (b->text() != texto || !b->isVisibleTo(&raiz)) continue;
        EXPECT_EQ(achado, nullptr) << texto.toStdString() << " twice";
        achado = b;
    }
    for (auto* b : raiz.findChildren<visual::BotaoLivre*>())
        if (b->accessibleName() == texto && b->isVisibleTo(&raiz)) achado = b;
    return achado;
}

// Clicks it once it shows and is enabled.
bool clicar(const QWidget& raiz, const QString& texto) {
    if (!ate([&] {
            auto* b = botao(raiz, texto);
            return b && b->isEnabled();
        })) {
        ADD_FAILURE() << "no enabled button " << texto.toStdString() << " in "
                      << visual::teste::textos(raiz).join(" | ").toStdString();
        return false;
    }
    QTest::mouseClick(botao(raiz, texto), Qt::LeftButton);
    return true;
}

bool mostra(const QWidget& raiz, const QString& texto) { return visual::teste::textos(raiz).contains(texto); }

// A stop of the walk, kept as a build artefact (looked at, never compared).
void foto(QWidget& tela, const std::string& nome) {
    static int n = 0;
    QCoreApplication::processEvents();
    const fs::path pasta = ZENTRIVO_ARTEFATOS_DO_APLICATIVO;
    fs::create_directories(pasta);
    char prefixo[8];
    std::snprintf(prefixo, sizeof prefixo, "%02d-", ++n);
    EXPECT_TRUE(tela.grab().save(QString::fromStdString((pasta / (prefixo + nome + ".png")).string())));
}

// Chooses a screen in the sidebar, as a click on its row.
void escolher(visual::JanelaNativa& janela, const QString& tela) {
    auto* lista = janela.barraLateral();
    const auto itens = lista->findItems(tela, Qt::MatchExactly);
    ASSERT_EQ(itens.size(), 1) << tela.toStdString();
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(itens.front()).center());
}

TEST(Aplicativo, APersonSignsInSetsUpTheMachineWatchesARunPausesIsUpdatedAndSignsOut) {
    Bancada b;
    auto& projeto = b.projeto;
    b.segurarNavegador = true;
    projeto.jira.tarefa("ABC-1", "Tela de login");
    projeto.microsoft.polls({"authorization_pending", "ok"});
    // The Portal signs its commands with this key.
    b.cofre->guardar(ItensDoCofre::chaveDasChamadas, teste::chaveDeTeste);

    // Claude Code installed and signed in; every run of it is an analysis that finds the card ready.
    const auto home = teste::claudeQueAnalisa(b.tmp, "home");

    const auto relogio = std::make_shared<teste::RelogioDasBatidas>(Instante{std::chrono::seconds{1'797'508'800}});
    projeto.jira.relogio(relogio);
    auto entorno = b.entorno();
    entorno.info = projeto.info();
    entorno.projetos = fs::path(ZENTRIVO_SHARE_DIR) / "projetos";
    entorno.composicao.relogio = relogio;
    entorno.composicao.ambiente = projeto.repos.ambiente;
    entorno.composicao.fuso = *Fuso::deIdentificador("America/Sao_Paulo");
    entorno.ajustarMaquina = [&](AjustesDaMaquina& a) {
        a.nome = teste::PortalFalso::dispositivo;
        a.ambiente = AmbienteDosAgentes{.auxiliares = ZENTRIVO_LIBEXEC_DIR, .home = home};
        projeto.apontar(a);
    };

    Aplicativo app(std::move(entorno));
    ASSERT_NE(app.maquina(), nullptr);
    auto& janela = app.janela();
    // The offscreen screen is small; a person's holds the default size.
    janela.resize(visual::JanelaNativa::tamanhoPadrao);

    // Launch: the gate.
    ASSERT_TRUE(ate([&] { return janela.conteudo() == visual::JanelaNativa::Conteudo::entrada; }));
    EXPECT_TRUE(mostra(janela, "Entre no Velquora"));
    foto(janela, "portao");

    // "Entrar": the browser opens and the window waits for it.
    ASSERT_TRUE(clicar(*janela.portao(), "Entrar"));
    ASSERT_TRUE(ate([&] { return mostra(janela, "Autorize no navegador"); }));
    foto(janela, "autorize-no-navegador");
    ASSERT_TRUE(b.voltarDoNavegador());

    // Signed in on a machine without a project: the assistant, on the project step.
    ASSERT_TRUE(ate([&] { return janela.conteudo() == visual::JanelaNativa::Conteudo::assistente; }));
    QWidget& assistente = *janela.telaDoAssistente();
    ASSERT_TRUE(ate([&] { return botao(assistente, u("Continuar com o Loja")); }));
    foto(janela, "assistente-projeto");
    ASSERT_TRUE(clicar(assistente, u("Continuar com o Loja")));

    // Tools: the survey found Claude Code ready; the others are switched off, Microsoft signed in.
    ASSERT_TRUE(ate([&] { return mostra(assistente, "Pronta"); })) << visual::teste::textos(assistente).join(" | ").toStdString();
    EXPECT_TRUE(fs::exists(b.tmp / "dados" / "repositorios" / "ABC" / ".git"));
    ASSERT_TRUE(clicar(assistente, "Ativar Codex"));
    ASSERT_TRUE(clicar(assistente, "Ativar Grok Build"));
    ASSERT_TRUE(clicar(assistente, "Entrar na Microsoft"));
    ASSERT_TRUE(ate([&] { return mostra(assistente, "Conectada"); }));
    foto(janela, "assistente-configuracoes");
    ASSERT_TRUE(clicar(assistente, "Continuar"));

    // Agents: the counts, then the check and the end.
    ASSERT_TRUE(ate([&] { return mostra(assistente, u("Agentes em paralelo")); }));
    foto(janela, "assistente-agentes");
    ASSERT_TRUE(clicar(assistente, "Continuar"));
    ASSERT_TRUE(ate([&] { return mostra(assistente, "Tudo pronto para concluir"); }))
        << visual::teste::textos(assistente).join(" | ").toStdString();
    foto(janela, "assistente-verificacao");
    ASSERT_TRUE(clicar(assistente, "Concluir"));
    ASSERT_TRUE(ate([&] { return mostra(assistente, "Ir para o painel"); }));
    foto(janela, "assistente-concluido");
    ASSERT_TRUE(clicar(assistente, "Ir para o painel"));
    ASSERT_TRUE(ate([&] { return janela.conteudo() == visual::JanelaNativa::Conteudo::divisao && app.modelo().retrato(); }));

    // A beat: the cycle takes the card and the fake Claude Code analyses it.
    const auto batida = [&] {
        const int antes = relogio->longas();
        relogio->bater();
        return ate([&] { return relogio->longas() > antes; });
    };
    ASSERT_TRUE(batida());
    const auto historico = app.maquina()->historico();
    ASSERT_TRUE(
        ate([&] { return !historico->execucoes().empty() && app.maquina()->ciclo()->aguardar(std::chrono::milliseconds(0)); }));
    ASSERT_TRUE(batida());
    ASSERT_TRUE(ate([&] { return app.modelo().retrato() && app.modelo().retrato()->hoje.execucoes == 1; }));
    escolher(janela, u("Início"));
    foto(janela, "inicio");

    // The costs show the run.
    escolher(janela, "Custo");
    ASSERT_TRUE(ate([&] { return mostra(janela, u("US$ 0,05")); })) << visual::teste::textos(janela).join(" | ").toStdString();
    foto(janela, "custo");

    // "Pausar" on the machine screen: the panel's headline says so.
    escolher(janela, u("Máquina"));
    ASSERT_TRUE(clicar(*janela.detalhe(), "Pausar"));
    ASSERT_TRUE(ate([&] { return app.modelo().retrato() && app.modelo().retrato()->pausada; }));
    EXPECT_TRUE(mostra(janela, "Pausada"));
    foto(janela, "maquina-pausada");
    app.rotulo().abrirPainel(std::nullopt);
    ASSERT_NE(app.rotulo().painel(), nullptr);
    EXPECT_EQ(app.rotulo().painel()->painel()->situacao().texto, "Pausada");
    EXPECT_TRUE(mostra(*app.rotulo().painel(), "Pausada"));
    foto(*app.rotulo().painel(), "painel-pausada");
    app.rotulo().abrirPainel(std::nullopt);

    // The Portal's signed "atualizar", over the machine's listener, reaches the updater.
    const auto porta = app.maquina()->portaDaEscuta();
    ASSERT_TRUE(porta.has_value());
    const auto momento = std::to_string(std::chrono::floor<std::chrono::seconds>(relogio->agora()).time_since_epoch().count());
    const auto atualizar = teste::enviarComando(*porta, momento, teste::PortalFalso::dispositivo, "atualizar",
                                                "2f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(atualizar.status, 200) << atualizar.corpo;
    ASSERT_TRUE(ate([&] { return b.atualizador->verificacoes == 1; }));

    // "Sair" on the account screen: back to the gate.
    escolher(janela, "Conta");
    ASSERT_TRUE(clicar(*janela.conta(), "Sair"));
    ASSERT_TRUE(ate([&] { return janela.conteudo() == visual::JanelaNativa::Conteudo::entrada; }));
    EXPECT_TRUE(mostra(janela, "Entre no Velquora"));
    foto(janela, "saiu");
    EXPECT_EQ(b.portal.saidas().size(), 1u);
}

}  // namespace
}  // namespace zentrivo::nativo

// The application object as the program builds it, on the fake Portal, offscreen.
#include "Apoio/ApoioDoPortal.hpp"
#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/PortalFalso.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Visual/Telas/TelaAssistente.hpp"
#include "ZentrivoNativo/Aplicativo.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <fstream>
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
// authority trusted, and a browser that completes the sign-in as a person would.
struct Bancada {
    teste::PortalFalso portal;
    teste::PastaTemporaria tmp;
    std::vector<std::jthread> navegacoes;
    std::shared_ptr<AtualizadorFalso> atualizador = std::make_shared<AtualizadorFalso>();

    EntornoDoAplicativo entorno() {
        EntornoDoAplicativo e;
        e.info = {{"EnderecoDoPortal", portal.endereco()}, {"CFBundleShortVersionString", "2.0.1"}};
        e.pastaDeDados = tmp / "dados";
        e.composicao.autoridadeDeTeste = portal.autoridadePem();
        e.composicao.cofre = std::make_shared<teste::CofreEmMemoria>();
        e.composicao.fuso = Fuso::utc();
        e.ajustarMaquina = [](AjustesDaMaquina& a) { a.nome = teste::PortalFalso::dispositivo; };
        e.abrirEndereco = [this](const std::string& endereco) {
            navegacoes.emplace_back(teste::retornoDoNavegador(portal, endereco));
        };
        e.fazerAtualizador = [this](AtualizadorDoFeed::Ajustes) { return atualizador; };
        e.trabalhadores = 2;
        return e;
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

}  // namespace
}  // namespace zentrivo::nativo

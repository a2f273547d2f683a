// The window model on a real machine: the fake Portal, a secret store in memory, a temporary
// data folder, and a browser that completes the return like a person would.
#include "ApoioDosModelos.hpp"

#include "Apoio/ApoioDoPortal.hpp"
#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/PortalFalso.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Maquina/Maquina.hpp"
#include "Nucleo/Portal/Navegador.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <map>

namespace zentrivo::visual {
namespace {

// Opens the authorization address by letting the fake Portal authorize it and following the
// redirect to the return listener, from inside the session's wait (the test clock's hook).
class NavegadorFalso final : public Navegador {
public:
    NavegadorFalso(zentrivo::teste::PortalFalso& portal, zentrivo::teste::RelogioDeTeste& relogio)
        : portal_(portal), relogio_(relogio) {}

    void abrir(const std::string& endereco, std::function<void()>) override {
        ++aberturas;
        auto voltar = zentrivo::teste::retornoDoNavegador(portal_, endereco);
        auto uma = std::make_shared<std::atomic<bool>>(false);
        relogio_.aoEsperar([voltar, uma](std::chrono::milliseconds) {
            if (!uma->exchange(true)) voltar();
        });
    }
    void fechar() override { ++fechamentos; }

    std::atomic<int> aberturas{0}, fechamentos{0};

private:
    zentrivo::teste::PortalFalso& portal_;
    zentrivo::teste::RelogioDeTeste& relogio_;
};

bool ate(const std::function<bool()>& condicao) { return QTest::qWaitFor(condicao, 20'000); }

TEST(ModeloNaMaquina, SignsInThroughTheBrowserShowsTheReasonAndSignsOut) {
    zentrivo::teste::PortalFalso portal;
    zentrivo::teste::PastaTemporaria tmp;
    auto relogio = std::make_shared<zentrivo::teste::RelogioDeTeste>();
    Composicao composicao{.relogio = relogio,
                          .rede = portal.rede(),
                          .cofre = std::make_shared<zentrivo::teste::CofreEmMemoria>(),
                          .fuso = Fuso::utc()};
    auto montagem = MontagemDoApp::deInfo({{"EnderecoDoPortal", portal.endereco()}, {"CFBundleShortVersionString", "2.0.1"}});
    ASSERT_TRUE(montagem);
    auto maquina = Maquina::criar(composicao, AjustesDaMaquina{.montagem = *montagem,
                                                               .nome = zentrivo::teste::PortalFalso::dispositivo,
                                                               .pasta = tmp / "dados",
                                                               .repositorios = tmp / "dados" / "repositorios"});
    auto navegador = std::make_shared<NavegadorFalso>(portal, *relogio);
    // The beat waits on a clock of its own, so the machine's test clock serves the sign-in alone.
    auto nucleo = std::make_shared<NucleoDaMaquina>(maquina, navegador, std::make_shared<zentrivo::teste::RelogioParado>());
    Ponte ponte(std::make_unique<PoolDeTrabalho>(2));
    {
        ModeloDoApp modelo(nucleo, ponte);
        modelo.abrir();
        ASSERT_TRUE(ate([&] { return modelo.ritmoIniciado(); }));
        EXPECT_TRUE(modelo.precisaEntrar());
        EXPECT_EQ(modelo.motivo(), "esta máquina ainda não atende um projeto");

        modelo.entrar();
        EXPECT_TRUE(modelo.entrando());
        ASSERT_TRUE(ate([&] { return !modelo.entrando(); }));
        EXPECT_EQ(modelo.avisoDaEntrada(), std::nullopt);
        EXPECT_TRUE(modelo.conectada());
        EXPECT_EQ(modelo.pessoa(), "Ana Souza");
        EXPECT_FALSE(modelo.precisaEntrar());
        EXPECT_EQ(navegador->aberturas, 1);
        EXPECT_EQ(navegador->fechamentos, 1);
        modelo.atualizar();
        ASSERT_TRUE(ate([&] { return modelo.motivo() == "esta máquina ainda não atende um projeto"; }));
        EXPECT_EQ(modelo.retrato(), std::nullopt);

        modelo.sair();
        ASSERT_TRUE(ate([&] { return !modelo.conectada(); }));
        EXPECT_EQ(modelo.pessoa(), std::nullopt);
        EXPECT_EQ(portal.saidas().size(), 1u);
        EXPECT_TRUE(modelo.precisaEntrar());
    }
    ponte.encerrar();
}

}  // namespace
}  // namespace zentrivo::visual

// The whole browser sign-in: a real return listener, a fake browser and the fake Portal.
#include "Apoio/ApoioDoPortal.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"
#include "Nucleo/Portal/ApiDoPortal.hpp"
#include "Nucleo/Portal/EscutaDeRetorno.hpp"
#include "Nucleo/Portal/Navegador.hpp"
#include "Nucleo/Portal/Sessao.hpp"

#include <gtest/gtest.h>


namespace zentrivo {
namespace {

using teste::PortalFalso;
using teste::SessaoDeTeste;
using teste::statusDe;

// What a browser does with the authorization address: checks it, lets the Portal "authorize",
// asks the listener for the site icon at once (which must not end the wait), and follows the
// redirect to the listener while the session waits: with the code, with an error, a cancel
// from the window, or nothing at all.
class NavegadorFalso final : public Navegador {
public:
    enum class Volta { codigo, erro, cancelar, nada };

    NavegadorFalso(SessaoDeTeste& t, Volta volta) : t_(t), volta_(volta) {}

    void abrir(const std::string& endereco, std::function<void()> aoCancelar) override {
        ++aberturas;
        aoCancelar_ = std::move(aoCancelar);
        const auto itens = teste::itensDaUrl(endereco);
        EXPECT_TRUE(endereco.starts_with(t_.portal.endereco() + "/aplicativo/autorizar?")) << endereco;
        ASSERT_EQ(itens.size(), 6u);
        const std::vector<std::string> nomes{"aplicativo", "dispositivo", "redirect_uri", "code_challenge", "code_challenge_method", "state"};
        for (std::size_t i = 0; i < nomes.size(); ++i) EXPECT_EQ(itens[i].first, nomes[i]);
        EXPECT_EQ(itens[0].second, "zentrivo");
        EXPECT_EQ(itens[1].second, PortalFalso::dispositivo);
        EXPECT_EQ(itens[4].second, "S256");
        retorno = itens[2].second;
        desafio = itens[3].second;
        estado = itens[5].second;
        EXPECT_TRUE(retorno.starts_with("http://127.0.0.1:") && retorno.ends_with("/retorno")) << retorno;
        EXPECT_TRUE(teste::base64url(desafio, 43)) << desafio;
        EXPECT_TRUE(teste::base64url(estado, 32)) << estado;
        porta = static_cast<std::uint16_t>(std::stoi(retorno.substr(17, retorno.size() - 17 - 8)));

        EXPECT_EQ(statusDe(teste::pedirHttp(porta, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), "HTTP/1.1 404 Not Found");
        t_.relogio->aoEsperar([this](std::chrono::milliseconds) { voltar(); });
    }

    void fechar() override { ++fechamentos; }

    int aberturas = 0;
    int fechamentos = 0;
    std::uint16_t porta = 0;
    std::string retorno, desafio, estado;
    std::string paginaRecebida;

private:
    void voltar() {
        if (volta_ == Volta::cancelar) return aoCancelar_();
        if (volta_ == Volta::nada) return;
        const std::string consulta = volta_ == Volta::codigo
                                         ? "code=" + t_.portal.autorizar(desafio, retorno) + "&state=" + estado
                                         : "error=access_denied&state=" + estado;
        paginaRecebida = teste::pedirHttp(porta, "GET /retorno?" + consulta + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    SessaoDeTeste& t_;
    Volta volta_;
    std::function<void()> aoCancelar_;
};

TEST(Entrada, BrowserSignInEndToEnd) {
    SessaoDeTeste t;
    NavegadorFalso navegador(t, NavegadorFalso::Volta::codigo);
    EXPECT_EQ(t->entrar(navegador), ResultadoDaEntrada::entrou("Ana Souza"));
    EXPECT_EQ(navegador.aberturas, 1);
    EXPECT_EQ(navegador.fechamentos, 1);
    EXPECT_EQ(navegador.paginaRecebida, EscutaDeRetorno::resposta(true));
    EXPECT_TRUE(t->conectada());
    EXPECT_TRUE(t->pareamentoValido());

    // The token route saw the verifier whose challenge the browser carried.
    const auto pedidos = t.portal.servidor().pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    const auto corpo = nlohmann::json::parse(pedidos[0].corpo);
    EXPECT_EQ(ApiDoPortal::desafio(corpo["code_verifier"].get<std::string>()), navegador.desafio);
    EXPECT_EQ(corpo["code_verifier"].get<std::string>().size(), 64u);
    EXPECT_EQ(corpo["redirect_uri"], navegador.retorno);
    // The listener is gone.
    EXPECT_FALSE(teste::aceitaConexao(navegador.porta));
}

TEST(Entrada, CancelDeadlineAndPortalErrorEndTheSignInCancelled) {
    for (auto volta : {NavegadorFalso::Volta::cancelar, NavegadorFalso::Volta::nada, NavegadorFalso::Volta::erro}) {
        SessaoDeTeste t;
        NavegadorFalso navegador(t, volta);
        EXPECT_EQ(t->entrar(navegador), ResultadoDaEntrada::cancelada());
        EXPECT_EQ(navegador.fechamentos, 1);
        EXPECT_FALSE(t->conectada());
        EXPECT_TRUE(t.portal.servidor().pedidos().empty());
        EXPECT_FALSE(teste::aceitaConexao(navegador.porta));
        if (volta == NavegadorFalso::Volta::nada) {
            EXPECT_EQ(t.relogio->esperas(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(600)});
        }
    }
}

TEST(Entrada, StopEndsTheWaitAndAFailedExchangeStillClosesTheListener) {
    {
        SessaoDeTeste t;
        NavegadorFalso navegador(t, NavegadorFalso::Volta::nada);
        std::stop_source parar;
        parar.request_stop();
        EXPECT_EQ(t->entrar(navegador, parar.get_token()), ResultadoDaEntrada::cancelada());
        EXPECT_EQ(navegador.fechamentos, 1);
    }
    {
        SessaoDeTeste t;
        NavegadorFalso navegador(t, NavegadorFalso::Volta::codigo);
        t.portal.roteiro("POST", PortalFalso::rotaDoToken, {teste::RespostaFalsa::json(502, "{}")});
        EXPECT_EQ(teste::falhaDoPortal([&] { t->entrar(navegador); }), ErroDoPortal("HTTP 502", 502));
        EXPECT_EQ(navegador.fechamentos, 1);
        EXPECT_FALSE(teste::aceitaConexao(navegador.porta));
    }
}

}  // namespace
}  // namespace zentrivo

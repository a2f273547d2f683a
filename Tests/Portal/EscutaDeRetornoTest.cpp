#include "Nucleo/Portal/EscutaDeRetorno.hpp"

#include "Apoio/ApoioDoPortal.hpp"
#include "Nucleo/Plataforma/RelogioDoSistema.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace zentrivo {
namespace {

using Consulta = EscutaDeRetorno::Consulta;
using teste::ClienteTcp;
using teste::pedirHttp;
using teste::statusDe;

TEST(EscutaDeRetorno, RequestLineTable) {
    struct Caso {
        std::string linha;
        std::optional<Consulta> esperado;
    };
    const Caso casos[] = {
        {"GET /retorno?code=abc&state=xyz HTTP/1.1", Consulta{{"code", "abc"}, {"state", "xyz"}}},
        {"GET  /retorno?code=abc   HTTP/1.1 ", Consulta{{"code", "abc"}}},
        {"GET /retorno HTTP/1.1", Consulta{}},
        {"GET /retorno? HTTP/1.1", Consulta{}},
        {"GET /retorno?state=a&state=b&error HTTP/1.1", Consulta{{"state", "a"}, {"error", ""}}},
        {"GET /retorno?code=a%2Bb+c&n%C3%A3o=%C3%A9 HTTP/1.1", Consulta{{"code", "a+b+c"}, {"não", "é"}}},
        {"GET /retorno?code=1#parte HTTP/1.1", Consulta{{"code", "1"}}},
        {"GET http://127.0.0.1:5000/retorno?code=1 HTTP/1.1", Consulta{{"code", "1"}}},
        {"GET /retorno?code=1 qualquer", Consulta{{"code", "1"}}},
        {"GET /retorno/ HTTP/1.1", std::nullopt},
        {"GET /favicon.ico HTTP/1.1", std::nullopt},
        {"POST /retorno?code=1 HTTP/1.1", std::nullopt},
        {"get /retorno?code=1 HTTP/1.1", std::nullopt},
        {"GET /retorno?code=1", std::nullopt},
        {"GET /retorno?code=1 HTTP/1.1 extra", std::nullopt},
        {"GET /retorno?code=%zz HTTP/1.1", std::nullopt},
        {"GET /retorno?code=%FF HTTP/1.1", std::nullopt},
        {"GET /retorno?code=<x> HTTP/1.1", std::nullopt},
        {"GET retorno HTTP/1.1", std::nullopt},
        {"GET /RETORNO HTTP/1.1", std::nullopt},
        {"GET\t/retorno HTTP/1.1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(EscutaDeRetorno::consulta(c.linha), c.esperado) << c.linha;
}

TEST(EscutaDeRetorno, RequestLineIsTheSameWholeOrInPieces) {
    const std::string pedido = "GET /retorno?code=\xC3\xA9 HTTP/1.1\r\nHost: x\r\n\r\n";
    for (std::size_t tamanho : {1u, 2u, 3u, 7u, 100u}) {
        EscutaDeRetorno::Linha linha;
        std::optional<std::string> lida;
        for (std::size_t i = 0; i < pedido.size() && !lida; i += tamanho) lida = linha.acrescentar(pedido.substr(i, tamanho));
        EXPECT_EQ(lida, "GET /retorno?code=\xC3\xA9 HTTP/1.1") << tamanho;
    }
    // A line end inside a buffer that is not UTF-8 does not count; a cut character does once whole.
    EscutaDeRetorno::Linha cortada;
    EXPECT_EQ(cortada.acrescentar("GET /retorno HTTP/1.1\r\nX: \xC3"), std::nullopt);
    EXPECT_EQ(cortada.acrescentar("\xA9\r\n"), "GET /retorno HTTP/1.1");
    EscutaDeRetorno::Linha invalida;
    EXPECT_EQ(invalida.acrescentar("GET /retorno HTTP/1.1\r\nX: \xFF\r\n"), std::nullopt);
    EXPECT_EQ(invalida.acrescentar("mais\r\n"), std::nullopt);

    EscutaDeRetorno::Linha longa;
    EXPECT_EQ(longa.acrescentar(std::string(EscutaDeRetorno::limiteDaLinha - 1, 'a')), std::nullopt);
    EXPECT_FALSE(longa.esgotada());
    EXPECT_EQ(longa.acrescentar("a"), std::nullopt);
    EXPECT_TRUE(longa.esgotada());
}

TEST(EscutaDeRetorno, AnswersAreCompleteHttpMessages) {
    EXPECT_EQ(EscutaDeRetorno::resposta(false),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 16\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\nNão encontrado.");
    const std::string& pagina = EscutaDeRetorno::pagina();
    const std::string encontrado = EscutaDeRetorno::resposta(true);
    EXPECT_TRUE(encontrado.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                       std::to_string(pagina.size()) + "\r\n"));
    EXPECT_TRUE(encontrado.ends_with("\r\n\r\n" + pagina));
    for (const char* trecho :
         {"<html lang=\"pt-BR\">", "<meta charset=\"utf-8\">", "<title>Velquora Zentrivo</title>",
          "</head>\n<body style=\"font-family: system-ui, sans-serif; text-align: center; padding: 48px\">\n",
          "<h1>Velquora Zentrivo</h1>", "<p>Pode fechar esta aba e voltar ao app.</p>"})
        EXPECT_NE(pagina.find(trecho), std::string::npos) << trecho;
    EXPECT_EQ(std::count(pagina.begin(), pagina.end(), '\n'), 2);
}

// --- The listener over real connections ---

struct Aberta {
    std::shared_ptr<teste::RelogioDeTeste> relogio = std::make_shared<teste::RelogioDeTeste>();
    std::shared_ptr<EscutaDeRetorno> escuta = EscutaDeRetorno::abrir(relogio);
};

TEST(EscutaDeRetorno, OnlyTheReturnIsDeliveredAndTheFirstWins) {
    Aberta a;
    EXPECT_EQ(a.escuta->endereco(), "http://127.0.0.1:" + std::to_string(a.escuta->porta()) + "/retorno");
    const auto porta = a.escuta->porta();
    for (const char* outro : {"GET /favicon.ico HTTP/1.1\r\n\r\n", "POST /retorno?code=1 HTTP/1.1\r\n\r\n",
                              "GET /retorno/?code=1 HTTP/1.1\r\n\r\n", "\r\n"}) {
        const std::string resposta = pedirHttp(porta, outro);
        EXPECT_EQ(resposta, EscutaDeRetorno::resposta(false)) << outro;
    }
    EXPECT_EQ(pedirHttp(porta, std::string(EscutaDeRetorno::limiteDaLinha, 'x')), EscutaDeRetorno::resposta(false));

    // The return split over several segments.
    {
        ClienteTcp cliente("127.0.0.1", porta);
        cliente.enviar("GET /reto");
        cliente.enviar("rno?code=c1&state=s1 HT");
        cliente.enviar("TP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(cliente.lerAteFechar(std::chrono::seconds(10)).bytes, EscutaDeRetorno::resposta(true));
    }
    EXPECT_EQ(statusDe(pedirHttp(porta, "GET /retorno?code=c2 HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    EXPECT_EQ(a.escuta->esperar(std::chrono::seconds(600)), (Consulta{{"code", "c1"}, {"state", "s1"}}));
    EXPECT_TRUE(a.relogio->esperas().empty());
}

TEST(EscutaDeRetorno, WaitEndsAtTheDeadlineOnAStopOrOnClosing) {
    {
        Aberta a;
        EXPECT_EQ(a.escuta->esperar(std::chrono::seconds(600)), std::nullopt);
        EXPECT_EQ(a.relogio->esperas(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(600)});
    }
    {
        Aberta a;
        std::stop_source parar;
        a.relogio->aoEsperar([&](auto) { parar.request_stop(); });
        EXPECT_EQ(a.escuta->esperar(std::chrono::seconds(600), parar.get_token()), std::nullopt);
    }
    {
        Aberta a;
        a.relogio->aoEsperar([&](auto) { a.escuta->fechar(); });
        EXPECT_EQ(a.escuta->esperar(std::chrono::seconds(600)), std::nullopt);
        EXPECT_EQ(a.escuta->esperar(std::chrono::seconds(600)), std::nullopt);
        EXPECT_EQ(a.relogio->esperas().size(), 1u);
        a.escuta->fechar();
        EXPECT_FALSE(teste::aceitaConexao(a.escuta->porta()));
    }
}

// With the system clock the wait really blocks until another thread's return arrives.
TEST(EscutaDeRetorno, ReturnFromAnotherThreadWakesTheWaiter) {
    auto escuta = EscutaDeRetorno::abrir(std::make_shared<RelogioDoSistema>());
    auto navegador = std::async(std::launch::async, [porta = escuta->porta()] {
        return pedirHttp(porta, "GET /retorno?code=x&state=y HTTP/1.1\r\n\r\n");
    });
    EXPECT_EQ(escuta->esperar(std::chrono::seconds(60)), (Consulta{{"code", "x"}, {"state", "y"}}));
    EXPECT_EQ(statusDe(navegador.get()), "HTTP/1.1 200 OK");
}

TEST(EscutaDeRetorno, ClosingEndsOpenConnectionsAndAtMostSixteenAreKept) {
    Aberta a;
    std::vector<std::unique_ptr<ClienteTcp>> ociosas;
    for (std::size_t i = 0; i < EscutaDeRetorno::maximoDeConexoes; ++i) {
        ociosas.push_back(std::make_unique<ClienteTcp>("127.0.0.1", a.escuta->porta()));
        ociosas.back()->enviar("GET /ret");
    }
    // The seventeenth takes the place of the oldest, which is closed unread.
    ClienteTcp demais("127.0.0.1", a.escuta->porta());
    const auto cedida = ociosas.front()->lerAteFechar(std::chrono::seconds(10));
    EXPECT_TRUE(cedida.fechou);
    EXPECT_EQ(cedida.bytes, "");

    a.escuta->fechar();
    const auto fim = demais.lerAteFechar(std::chrono::seconds(10));
    EXPECT_TRUE(fim.fechou);
    EXPECT_EQ(fim.bytes, "");
    for (auto& c : ociosas) {
        const auto leitura = c->lerAteFechar(std::chrono::seconds(10));
        EXPECT_TRUE(leitura.fechou);
        EXPECT_EQ(leitura.bytes, "");
    }
}

}  // namespace
}  // namespace zentrivo

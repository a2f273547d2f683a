#include <gtest/gtest.h>

#include "Apoio/ChamadasAssinadas.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Chamadas/EscutaDasChamadas.hpp"

#include <condition_variable>
#include <mutex>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using teste::ClienteTcp;

// Answers 200 with the method and the body's size; counts the calls.
struct Eco {
    std::mutex trava;
    std::condition_variable mudou;
    int chamadas = 0;
    bool segurar = false;  // hold each call until released
    int esperando = 0;

    EscutaDasChamadas::Atender atender() {
        return [this](const PedidoHTTP& p, std::stop_token parar) {
            std::unique_lock lock(trava);
            ++chamadas;
            ++esperando;
            mudou.notify_all();
            std::condition_variable_any cv;
            mudou.wait_for(lock, 5s, [&] { return !segurar || parar.stop_requested(); });
            --esperando;
            return Chamadas::json(200, {{"metodo", p.metodo}, {"corpo", p.corpo.size()}});
        };
    }
    void soltar() {
        std::lock_guard lock(trava);
        segurar = false;
        mudou.notify_all();
    }
};

std::string comCorpo(std::size_t n) {
    return "POST /x HTTP/1.1\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n" + std::string(n, 'b');
}

TEST(EscutaDasChamadas, TransportTable) {
    Eco eco;
    auto escuta = EscutaDasChamadas::abrir({.endereco = "127.0.0.1", .prazo = 2s}, eco.atender());
    const std::string cabeca16385 = "GET / HTTP/1.1\r\nX: " + std::string(16385 - 19, 'a') + "\r\n\r\n";
    struct Caso {
        const char* nome;
        std::string bytes;
        int status;
        std::string corpo;
    } casos[] = {
        {"plain", "GET /x HTTP/1.1\r\n\r\n", 200, R"({"corpo":0,"metodo":"GET"})"},
        {"body 10000", comCorpo(10000), 200, R"({"corpo":10000,"metodo":"POST"})"},
        {"body 10001", comCorpo(10001), 413, R"({"ok":false})"},
        {"head 16385", cabeca16385, 413, R"({"ok":false})"},
        {"duplicate length", "POST /x HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\nb", 400, R"({"ok":false})"},
        {"transfer-encoding", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, R"({"ok":false})"},
        {"trailing bytes", "GET /x HTTP/1.1\r\n\r\n" + std::string(100'000, 'z'), 200, R"({"corpo":0,"metodo":"GET"})"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto r = teste::enviar(escuta->porta(), c.bytes);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.corpo, c.corpo);
        EXPECT_TRUE(r.fechou);
    }
    const auto r = teste::enviar(escuta->porta(), comCorpo(10001));
    EXPECT_NE(r.cabeca.find("HTTP/1.1 413 Payload Too Large\r\n"), std::string::npos);
}

TEST(EscutaDasChamadas, ARequestInPiecesIsAnsweredOnce) {
    Eco eco;
    auto escuta = EscutaDasChamadas::abrir({.endereco = "127.0.0.1", .prazo = 5s}, eco.atender());
    ClienteTcp cliente("127.0.0.1", escuta->porta());
    cliente.enviar("POST /x HT");
    cliente.enviar("TP/1.1\r\nContent-Le");
    cliente.enviar("ngth: 3\r\n\r");
    EXPECT_FALSE(cliente.algoChega(50ms));
    cliente.enviar("\nab");
    cliente.enviar("cGET /y HTTP/1.1\r\n\r\n");
    const auto r = teste::lerResposta(cliente.lerAteFechar());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.corpo, R"({"corpo":3,"metodo":"POST"})");
    std::lock_guard lock(eco.trava);
    EXPECT_EQ(eco.chamadas, 1);
}

TEST(EscutaDasChamadas, AnEarly413ReachesAClientStillSendingItsBody) {
    Eco eco;
    auto escuta = EscutaDasChamadas::abrir({.endereco = "127.0.0.1"}, eco.atender());
    ClienteTcp cliente("127.0.0.1", escuta->porta());
    cliente.enviar("POST /x HTTP/1.1\r\nContent-Length: 50000\r\n\r\n");
    cliente.enviar(std::string(50'000, 'b'));  // refused before it arrives
    const auto r = teste::lerResposta(cliente.lerAteFechar());
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.corpo, R"({"ok":false})");
}

TEST(EscutaDasChamadas, TheDeadlineCoversReadingOnly) {
    Eco eco;
    eco.segurar = true;
    auto escuta = EscutaDasChamadas::abrir({.endereco = "127.0.0.1", .prazo = 200ms}, eco.atender());
    ClienteTcp ocioso("127.0.0.1", escuta->porta());
    ClienteTcp parcial("127.0.0.1", escuta->porta());
    parcial.enviar("GET /x HTTP/1.1\r\n");
    ClienteTcp lento("127.0.0.1", escuta->porta());
    lento.enviar("GET /lento HTTP/1.1\r\n\r\n");

    for (ClienteTcp* c : {&ocioso, &parcial}) {
        const auto l = c->lerAteFechar(5s);
        EXPECT_TRUE(l.fechou);
        EXPECT_EQ(l.bytes, "");
    }
    // Past the deadline, the request that was read is still answered.
    EXPECT_FALSE(lento.algoChega(100ms));
    eco.soltar();
    EXPECT_EQ(teste::lerResposta(lento.lerAteFechar()).status, 200);
}

TEST(EscutaDasChamadas, OnlyThePortalsAddressIsServed) {
    Eco eco;
    auto escuta = EscutaDasChamadas::abrir({.endereco = "127.0.0.1", .ipDoPortal = "127.0.0.1"}, eco.atender());
    EXPECT_EQ(teste::enviar(escuta->porta(), "GET /x HTTP/1.1\r\n\r\n").status, 200);
    // Any other address is closed at accept, unread, whatever it sends.
    for (const std::string& bytes :
         {std::string("GET /x HTTP/1.1\r\n\r\n"), std::string("GET  /x HTTP/1.1\r\n\r\n"), comCorpo(10001)}) {
        const auto outro = teste::enviar(escuta->porta(), bytes, "127.0.0.2");
        EXPECT_TRUE(outro.fechou);
        EXPECT_EQ(outro.status, 0);
        EXPECT_EQ(outro.cabeca, "");
    }
    std::lock_guard lock(eco.trava);
    EXPECT_EQ(eco.chamadas, 1);
}

TEST(EscutaDasChamadas, AnIpv4PeerOfADualStackListenerMatchesThePlainAddress) {
    Eco eco;
    auto escuta = EscutaDasChamadas::abrir({.endereco = "::", .ipDoPortal = "127.0.0.1"}, eco.atender());
    EXPECT_EQ(teste::enviar(escuta->porta(), "GET /x HTTP/1.1\r\n\r\n").status, 200);
    const auto outro = teste::enviar(escuta->porta(), "GET /x HTTP/1.1\r\n\r\n", "", "::1");
    EXPECT_TRUE(outro.fechou);
    EXPECT_EQ(outro.status, 0);
}

TEST(EscutaDasChamadas, AtMostSixteenRequestsRunAtOnceAndTheRestWait) {
    Eco eco;
    eco.segurar = true;
    auto escuta = EscutaDasChamadas::abrir({.endereco = "127.0.0.1", .emAndamento = 16}, eco.atender());
    std::vector<std::unique_ptr<ClienteTcp>> clientes;
    for (int i = 0; i < 20; ++i) {
        clientes.push_back(std::make_unique<ClienteTcp>("127.0.0.1", escuta->porta()));
        clientes.back()->enviar("GET /x HTTP/1.1\r\n\r\n");
    }
    {
        std::unique_lock lock(eco.trava);
        ASSERT_TRUE(eco.mudou.wait_for(lock, 5s, [&] { return eco.esperando == 16; }));
        // The other four are queued, not running.
        EXPECT_FALSE(eco.mudou.wait_for(lock, 100ms, [&] { return eco.esperando > 16; }));
    }
    eco.soltar();
    for (auto& c : clientes) EXPECT_EQ(teste::lerResposta(c->lerAteFechar()).status, 200);
}

// The command routes of machine "estacao" with the test key, at the instant 1767225600.
std::shared_ptr<Chamadas> chamadasAssinadas() {
    auto relogio = std::make_shared<teste::RelogioDeTeste>(Instante{std::chrono::seconds{1'767'225'600}});
    struct Alvo final : Comandada {
        SituacaoDaMaquina situacao() override { return SituacaoDaMaquina::criar("1", "ok", "ABC", {}, {}); }
        std::string executar(const Comando&, std::stop_token) override { return ""; }
    };
    return std::make_shared<Chamadas>(
        "estacao", "ABC", [] { return std::optional<std::string>(teste::chaveDeTeste); }, std::make_shared<Alvo>(), relogio);
}

TEST(EscutaDasChamadas, AFloodOfIdleAndDribblingConnectionsIsBoundedAndOutlived) {
    auto chamadas = chamadasAssinadas();
    auto escuta = EscutaDasChamadas::abrir({.endereco = "127.0.0.1", .prazo = 500ms}, EscutaDasChamadas::de(chamadas));

    std::vector<std::unique_ptr<ClienteTcp>> inundacao;
    for (int i = 0; i < 400; ++i) {
        inundacao.push_back(std::make_unique<ClienteTcp>("127.0.0.1", escuta->porta()));
        if (i % 2) inundacao.back()->enviar("GET /vq/v1/situacao HTTP/1.1\r\n");
    }
    // Dribbling: a few more header bytes on every other connection.
    for (int volta = 0; volta < 3; ++volta)
        for (std::size_t i = 1; i < inundacao.size(); i += 2) inundacao[i]->enviar("X: 1\r\n");
    EXPECT_LE(escuta->abertas(), 64u);

    // Every flooding connection ends without an answer: when a newer one takes its place, at the
    // deadline otherwise.
    for (auto& c : inundacao) {
        const auto l = c->lerAteFechar(5s);
        EXPECT_TRUE(l.fechou);
        EXPECT_EQ(l.bytes, "");
        EXPECT_LE(escuta->abertas(), 64u);
    }
    const std::string momento = "1767225600";
    teste::PedidoDeTeste assinado{.momento = momento, .id = "depois"};
    EXPECT_EQ(teste::enviar(escuta->porta(), assinado.bytes()).status, 200);
}

// Other hosts holding idle and slow connections, as many as they like, never keep the Portal out:
// its signed request is answered long before their read deadline (10 s) frees a place.
TEST(EscutaDasChamadas, IdleAndSlowConnectionsOfOtherHostsNeverKeepThePortalOut) {
    for (const bool configurado : {true, false}) {
        SCOPED_TRACE(configurado ? "the Portal's address set" : "any address served");
        auto chamadas = chamadasAssinadas();
        EscutaDasChamadas::Opcoes opcoes{.endereco = "127.0.0.1"};
        if (configurado) opcoes.ipDoPortal = "127.0.0.1";
        ASSERT_EQ(opcoes.prazo, 10s);
        auto escuta = EscutaDasChamadas::abrir(opcoes, EscutaDasChamadas::de(chamadas));

        std::vector<std::unique_ptr<ClienteTcp>> outros;
        for (int host = 2; host <= 8; ++host) {
            for (int i = 0; i < (host == 2 ? 100 : 20); ++i) {
                outros.push_back(std::make_unique<ClienteTcp>("127.0.0.1", escuta->porta(), "127.0.0." + std::to_string(host)));
                if (i % 2) outros.back()->enviar("GET /vq/v1/situacao HTTP/1.1\r\n");
            }
        }
        for (auto& c : outros) c->enviar("X: 1\r\n");
        EXPECT_LE(escuta->abertas(), configurado ? 0u : 64u);

        ClienteTcp portal("127.0.0.1", escuta->porta());
        portal.enviar(teste::PedidoDeTeste{.momento = "1767225600", .id = "portal"}.bytes());
        EXPECT_EQ(teste::lerResposta(portal.lerAteFechar(3s)).status, 200);
    }
}

}  // namespace
}  // namespace zentrivo

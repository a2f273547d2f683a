#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>

#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Plataforma/ChamadaHttp.hpp"

namespace zentrivo {
namespace {

using namespace std::chrono_literals;

// A transport that answers from a list and remembers the stop token of each request.
class RedeRoteirizada final : public Rede {
public:
    explicit RedeRoteirizada(std::deque<RespostaHttp> respostas) : respostas_(std::move(respostas)) {}
    RespostaHttp enviar(const PedidoHttp& pedido) override {
        ++pedidos;
        paravel = pedido.parar.stop_possible();
        if (respostas_.empty()) throw ErroDeRede(FalhaDeRede::semConexao);
        auto r = respostas_.front();
        respostas_.pop_front();
        return r;
    }
    int pedidos = 0;
    bool paravel = false;

private:
    std::deque<RespostaHttp> respostas_;
};

PedidoHttp pedido() {
    PedidoHttp p;
    p.url = "https://x.test/";
    return p;
}

RespostaHttp status(long s, std::optional<std::string> retryAfter = std::nullopt) {
    RespostaHttp r;
    r.status = s;
    if (retryAfter) r.cabecalhos.emplace_back("retry-after", *retryAfter);
    return r;
}

TEST(ChamadaHttp, PolicyDecidesRetriesAndWaitsThroughTheClock) {
    const PoliticaHttp retenta{.retentar = {429, 503}, .tentativas = 3, .lerRetryAfter = true, .teto = 30};
    const struct {
        const char* nome;
        PoliticaHttp politica;
        std::deque<RespostaHttp> respostas;
        long final;
        int pedidos;
        std::vector<std::chrono::milliseconds> esperas;
    } casos[] = {
        {"no retry by default", {}, {status(429), status(200)}, 429, 1, {}},
        {"Retry-After, capped", retenta, {status(429, "7"), status(503, "99"), status(200)}, 200, 3, {7s, 30s}},
        {"2^attempt without Retry-After", retenta, {status(503), status(503), status(503)}, 503, 3, {2s, 4s}},
        {"an HTTP date is no number", retenta, {status(429, "Wed, 21 Oct 2026 07:28:00 GMT"), status(200)}, 200, 2, {2s}},
        {"zero or less retries at once", retenta, {status(429, "0"), status(429, "-5"), status(204)}, 204, 3, {}},
        {"other statuses are final", retenta, {status(500), status(200)}, 500, 1, {}},
        {"fixed wait", {.retentar = {429}, .tentativas = 2, .esperaFixa = 5}, {status(429, "1"), status(429)}, 429, 2, {5s}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto rede = std::make_shared<RedeRoteirizada>(c.respostas);
        auto relogio = std::make_shared<teste::RelogioDeTeste>();
        std::stop_source parada;
        const ChamadaHttp http(rede, relogio, parada.get_token());
        std::vector<long> vistos;
        auto r = http.chamar(pedido(), c.politica,
                             [&](const RespostaHttp& resposta) { vistos.push_back(resposta.status); });
        EXPECT_EQ(r.status, c.final);
        EXPECT_EQ(rede->pedidos, c.pedidos);
        EXPECT_EQ(vistos.size(), static_cast<std::size_t>(c.pedidos));
        EXPECT_TRUE(rede->paravel);  // the core's stop token reaches the transport
        EXPECT_EQ(relogio->esperas(), c.esperas);
    }
}

TEST(ChamadaHttp, AStopDuringAWaitAndNoAnswerAreTransportFailures) {
    auto rede = std::make_shared<RedeRoteirizada>(std::deque<RespostaHttp>{status(503), status(200)});
    auto relogio = std::make_shared<teste::RelogioDeTeste>();
    std::stop_source parada;
    relogio->aoEsperar([&](std::chrono::milliseconds) { parada.request_stop(); });
    const ChamadaHttp http(rede, relogio, parada.get_token());
    const PoliticaHttp politica{.retentar = {503}, .tentativas = 3};
    try {
        http.chamar(pedido(), politica);
        ADD_FAILURE() << "no error";
    } catch (const ErroDeRede& e) {
        EXPECT_EQ(e.falha(), FalhaDeRede::cancelado);
    }
    EXPECT_EQ(rede->pedidos, 1);

    auto muda = std::make_shared<RedeRoteirizada>(std::deque<RespostaHttp>{});
    const ChamadaHttp semResposta(muda, relogio);
    try {
        semResposta.chamar(pedido(), politica);
        ADD_FAILURE() << "no error";
    } catch (const ErroDeRede& e) {
        EXPECT_EQ(e.falha(), FalhaDeRede::semConexao);
        EXPECT_EQ(std::string(e.tipo()), "sem conexão");
    }

    // A call's own token replaces the core's, for the request and the wait between attempts.
    auto outra = std::make_shared<RedeRoteirizada>(std::deque<RespostaHttp>{status(503), status(200)});
    auto outroRelogio = std::make_shared<teste::RelogioDeTeste>();
    std::stop_source daChamada;
    outroRelogio->aoEsperar([&](std::chrono::milliseconds) { daChamada.request_stop(); });
    const ChamadaHttp semParada(outra, outroRelogio);
    try {
        semParada.chamar(pedido(), politica, daChamada.get_token());
        ADD_FAILURE() << "no error";
    } catch (const ErroDeRede& e) {
        EXPECT_EQ(e.falha(), FalhaDeRede::cancelado);
    }
    EXPECT_TRUE(outra->paravel);
    EXPECT_EQ(outra->pedidos, 1);

    EXPECT_THROW(ChamadaHttp(nullptr, relogio), std::invalid_argument);
    EXPECT_THROW(ChamadaHttp(rede, nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace zentrivo

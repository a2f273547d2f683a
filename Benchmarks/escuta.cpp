// The command listener: parsing a request whole against one byte at a time (must stay linear),
// and signed status reads per second against a bare answer of the same bytes on the same listener.

#include <benchmark/benchmark.h>

#include "Apoio/ChamadasAssinadas.hpp"
#include "Apoio/ClienteTcp.hpp"
#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Chamadas/Chamadas.hpp"
#include "Nucleo/Chamadas/EscutaDasChamadas.hpp"
#include "Nucleo/Plataforma/Escuta.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"

#include <memory>
#include <string>

using namespace zentrivo;

namespace {

std::string pedidoDe(std::size_t tamanho) {
    const std::size_t corpo = std::min<std::size_t>(tamanho / 2, PedidoHTTP::maximoDoCorpo);
    std::string cabeca = "POST /vq/v1/comandos HTTP/1.1\r\nHost: m\r\nContent-Length: " + std::to_string(corpo) + "\r\n";
    while (cabeca.size() + corpo + 40 < tamanho) cabeca += "X-Enchimento: " + std::string(40, 'a') + "\r\n";
    return cabeca + "\r\n" + std::string(corpo, 'b');
}

void BM_PedidoInteiro(benchmark::State& state) {
    const std::string p = pedidoDe(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(PedidoHTTP::ler(p));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size()));
}
BENCHMARK(BM_PedidoInteiro)->Arg(1024)->Arg(26 * 1024);

void BM_PedidoByteAByte(benchmark::State& state) {
    const std::string p = pedidoDe(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        PedidoHTTP::Leitor leitor;
        for (std::size_t i = 0; i < p.size(); ++i) benchmark::DoNotOptimize(leitor.adicionar(std::string_view(p).substr(i, 1)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size()));
}
BENCHMARK(BM_PedidoByteAByte)->Arg(1024)->Arg(26 * 1024);

constexpr std::int64_t momento = 1'767'225'600;

class Alvo final : public Comandada {
public:
    SituacaoDaMaquina situacao() override { return SituacaoDaMaquina::criar("1.0", "rodando", "ABC", {.grok = 1}, {}); }
    std::string executar(const Comando&, std::stop_token) override { return ""; }
};

// Signed status reads, one per connection as the Portal sends them, each with a fresh id.
void pedirAssinados(std::uint16_t porta, benchmark::State& state) {
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string bytes =
            teste::PedidoDeTeste{.momento = std::to_string(momento), .id = "b" + std::to_string(n++)}.bytes();
        state.ResumeTiming();
        teste::ClienteTcp cliente("127.0.0.1", porta);
        cliente.enviar(bytes);
        if (!cliente.lerAteFechar().bytes.starts_with("HTTP/1.1 200 ")) state.SkipWithError("resposta inesperada");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LeituraAssinada(benchmark::State& state) {
    auto cofre = std::make_shared<teste::CofreEmMemoria>();
    cofre->guardar(ItensDoCofre::chaveDasChamadas, teste::chaveDeTeste);
    auto relogio = std::make_shared<teste::RelogioDeTeste>(Instante{std::chrono::seconds{momento}});
    auto chamadas = std::make_shared<Chamadas>("estacao", "ABC", cofre, std::make_shared<Alvo>(), relogio);
    auto escuta = EscutaDasChamadas::abrir({.endereco = "127.0.0.1"}, EscutaDasChamadas::de(chamadas));
    pedirAssinados(escuta->porta(), state);
}
BENCHMARK(BM_LeituraAssinada)->UseRealTime();

// The same listener with a leitor that answers the same bytes as soon as the head arrived.
class Fixo final : public Escuta::Leitor {
public:
    explicit Fixo(const std::string& resposta) : resposta_(resposta) {}
    void receber(std::string_view pedaco, const std::shared_ptr<Escuta::Conexao>& conexao) override {
        lido_.append(pedaco);
        if (lido_.find("\r\n\r\n") == std::string::npos) return;
        conexao->lido();
        conexao->responder(resposta_);
    }

private:
    const std::string& resposta_;
    std::string lido_;
};

void BM_RespostaNua(benchmark::State& state) {
    const std::string resposta = EscutaDasChamadas::respostaHTTP(
        200, doContrato(Alvo().situacao()));
    Escuta escuta({.porta = 0, .maximoDeConexoes = 64, .prazoTotal = std::chrono::seconds{10}},
                  [&resposta] { return std::make_unique<Fixo>(resposta); });
    pedirAssinados(escuta.porta(), state);
}
BENCHMARK(BM_RespostaNua)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

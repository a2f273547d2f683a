// The command listener: parsing a request whole against one byte at a time (must stay linear),
// and signed status reads per second against a bare answer of the same bytes through the same
// listener and worker hand-off. Run inside the keyring session (scripts/com-chaveiro): the signed
// reads take the key the way the program does, from the link that read it from the keyring when
// it was made; a key read from the keyring on every request is measured beside it.

#include <benchmark/benchmark.h>

#include "Apoio/ApoioDoPortal.hpp"
#include "Apoio/ChamadasAssinadas.hpp"
#include "Apoio/ClienteTcp.hpp"
#include "Nucleo/Chamadas/Chamadas.hpp"
#include "Nucleo/Chamadas/EscutaDasChamadas.hpp"
#include "Nucleo/Plataforma/CofreDoSistema.hpp"
#include "Nucleo/Portal/Ligacao.hpp"

#include <memory>
#include <string>
#include <vector>

using namespace zentrivo;

namespace {

// A request that parses: distinct filler headers up to about `tamanho` bytes, within both limits.
std::string pedidoDe(std::size_t tamanho) {
    const std::size_t corpo = std::min<std::size_t>(tamanho / 3, PedidoHTTP::maximoDoCorpo);
    std::string cabeca = "POST /vq/v1/comandos HTTP/1.1\r\nHost: m\r\nContent-Length: " + std::to_string(corpo) + "\r\n";
    for (int i = 0; cabeca.size() + corpo + 60 < tamanho && cabeca.size() + 60 < PedidoHTTP::maximoDaCabeca; ++i)
        cabeca += "X-Enchimento-" + std::to_string(i) + ": " + std::string(40, 'a') + "\r\n";
    return cabeca + "\r\n" + std::string(corpo, 'b');
}

bool parseado(const PedidoHTTP::Leitura& l, std::size_t corpo) {
    return l.estado == PedidoHTTP::Leitura::Estado::pronto && l.pedido.corpo.size() == corpo;
}

void BM_PedidoInteiro(benchmark::State& state) {
    const std::string p = pedidoDe(static_cast<std::size_t>(state.range(0)));
    const auto corpo = PedidoHTTP::ler(p).pedido.corpo.size();
    PedidoHTTP::Leitura ultima;
    for (auto _ : state) {
        ultima = PedidoHTTP::ler(p);
        benchmark::DoNotOptimize(ultima);
    }
    if (!parseado(ultima, corpo) || corpo == 0) state.SkipWithError("o pedido não foi lido");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size()));
}
BENCHMARK(BM_PedidoInteiro)->Arg(1024)->Arg(24 * 1024);

void BM_PedidoByteAByte(benchmark::State& state) {
    const std::string p = pedidoDe(static_cast<std::size_t>(state.range(0)));
    const auto corpo = PedidoHTTP::ler(p).pedido.corpo.size();
    bool todos = true;
    for (auto _ : state) {
        PedidoHTTP::Leitor leitor;
        for (std::size_t i = 0; i < p.size(); ++i) benchmark::DoNotOptimize(leitor.adicionar(std::string_view(p).substr(i, 1)));
        todos = todos && leitor.resultado().estado == PedidoHTTP::Leitura::Estado::pronto;
    }
    if (!todos || corpo == 0) state.SkipWithError("o pedido não foi lido");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size()));
}
BENCHMARK(BM_PedidoByteAByte)->Arg(1024)->Arg(24 * 1024);

constexpr std::int64_t momento = 1'767'225'600;
constexpr int leituras = 2000;

class Alvo final : public Comandada {
public:
    SituacaoDaMaquina situacao() override { return SituacaoDaMaquina::criar("1.0", "rodando", "ABC", {.grok = 1}, {}); }
    std::string executar(const Comando&, std::stop_token) override { return ""; }
};

const std::string& respostaEsperada() {
    static const std::string r = EscutaDasChamadas::respostaHTTP(200, doContrato(Alvo().situacao()));
    return r;
}

// Signed status reads, one per connection as the Portal sends them, each with a fresh id; the
// requests are signed before the timed loop. Fails unless every answer is the status.
void pedirAssinados(std::uint16_t porta, benchmark::State& state, const std::string& prefixo = "b") {
    std::vector<std::string> pedidos;
    pedidos.reserve(static_cast<std::size_t>(state.max_iterations));
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.max_iterations); ++i)
        pedidos.push_back(teste::PedidoDeTeste{.momento = std::to_string(momento), .id = prefixo + std::to_string(i)}.bytes());
    std::size_t n = 0;
    std::int64_t certas = 0;
    for (auto _ : state) {
        teste::ClienteTcp cliente("127.0.0.1", porta);
        cliente.enviar(pedidos[n++]);
        certas += cliente.lerAteFechar().bytes == respostaEsperada();
    }
    if (certas != state.iterations()) state.SkipWithError("resposta inesperada");
    state.SetItemsProcessed(state.iterations());
}

std::shared_ptr<teste::RelogioDeTeste> relogioFixo() {
    return std::make_shared<teste::RelogioDeTeste>(Instante{std::chrono::seconds{momento}});
}

// The program's path: the link read the key from the keyring when it was made; the command API
// asks the link for it on each request.
struct LigacaoComChaveiro {
    LigacaoComChaveiro() {
        cofre->guardar(Ligacao::itemDaChave, teste::chaveDeTeste);
        ligacao = std::make_shared<Ligacao>(t.portal.endereco(), "producao", "estacao", "ABC", "1.0", cofre, t.historico,
                                            t.portal.rede(), t.relogio, t.fuso);
    }
    Chamadas::Chave chave() const {
        return [fraca = std::weak_ptr<Ligacao>(ligacao)]() -> std::optional<std::string> {
            const auto viva = fraca.lock();
            return viva ? viva->chaveEmMemoria() : std::nullopt;
        };
    }
    teste::MaquinaNoPortal t;
    std::shared_ptr<CofreDoSistema> cofre = std::make_shared<CofreDoSistema>("bench-");
    std::shared_ptr<Ligacao> ligacao;
};

// Arg: ids already in the replay set (all fresh), as after a busy ten minutes.
void BM_LeituraAssinada(benchmark::State& state) {
    LigacaoComChaveiro ligacao;
    auto chamadas = std::make_shared<Chamadas>("estacao", "ABC", ligacao.chave(), std::make_shared<Alvo>(), relogioFixo());
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        const auto lido =
            PedidoHTTP::ler(teste::PedidoDeTeste{.momento = std::to_string(momento), .id = "v" + std::to_string(i)}.bytes());
        if (chamadas->conferir(lido.pedido)) state.SkipWithError("id antigo recusado");
    }
    auto escuta = EscutaDasChamadas::abrir({.endereco = "127.0.0.1"}, EscutaDasChamadas::de(chamadas));
    pedirAssinados(escuta->porta(), state);
}
BENCHMARK(BM_LeituraAssinada)->Arg(0)->Arg(30'000)->Iterations(leituras)->UseRealTime();

// The key read from the keyring on every request, as the command API did before the link kept it.
void BM_LeituraAssinadaChaveiroPorPedido(benchmark::State& state) {
    auto cofre = std::make_shared<CofreDoSistema>("bench-");
    cofre->guardar(Ligacao::itemDaChave, teste::chaveDeTeste);
    auto chamadas = std::make_shared<Chamadas>(
        "estacao", "ABC", [cofre] { return cofre->obter(Ligacao::itemDaChave); }, std::make_shared<Alvo>(), relogioFixo());
    auto escuta = EscutaDasChamadas::abrir({.endereco = "127.0.0.1"}, EscutaDasChamadas::de(chamadas));
    pedirAssinados(escuta->porta(), state);
}
BENCHMARK(BM_LeituraAssinadaChaveiroPorPedido)->Iterations(leituras)->UseRealTime();

// A stale request (moment two minutes off) answered 401: never a key, never a signature.
void BM_PedidoVencido(benchmark::State& state) {
    LigacaoComChaveiro ligacao;
    int pedidasDaChave = 0;
    auto chave = [&pedidasDaChave, real = ligacao.chave()] {
        ++pedidasDaChave;
        return real();
    };
    auto chamadas = std::make_shared<Chamadas>("estacao", "ABC", chave, std::make_shared<Alvo>(), relogioFixo());
    auto escuta = EscutaDasChamadas::abrir({.endereco = "127.0.0.1", .emAndamento = 1}, EscutaDasChamadas::de(chamadas));
    const std::string bytes = teste::PedidoDeTeste{.momento = std::to_string(momento - 120), .id = "vencido"}.bytes();
    std::int64_t recusadas = 0;
    for (auto _ : state) {
        teste::ClienteTcp cliente("127.0.0.1", escuta->porta());
        cliente.enviar(bytes);
        recusadas += cliente.lerAteFechar().bytes.starts_with("HTTP/1.1 401 ");
    }
    escuta->fechar();
    if (recusadas != state.iterations() || pedidasDaChave != 0) state.SkipWithError("pedido vencido não recusado antes da chave");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PedidoVencido)->Iterations(leituras)->UseRealTime();

// The same listener, parse and worker hand-off with a handler that answers the same bytes
// without any check.
void BM_RespostaNua(benchmark::State& state) {
    const Chamadas::Resposta fixa{200, doContrato(Alvo().situacao())};
    auto escuta =
        EscutaDasChamadas::abrir({.endereco = "127.0.0.1"}, [fixa](const PedidoHTTP&, std::stop_token) { return fixa; });
    pedirAssinados(escuta->porta(), state);
}
BENCHMARK(BM_RespostaNua)->Iterations(leituras)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

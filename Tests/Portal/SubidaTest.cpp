#include "Nucleo/Portal/Ligacao.hpp"

#include "Apoio/ApoioDoPortal.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Portal/ApiDoPortal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <set>

namespace zentrivo {
namespace {

using nlohmann::json;
using teste::MaquinaNoPortal;
using teste::RespostaFalsa;
using namespace std::chrono_literals;

const std::string rotaDosEventos = "/api/integracoes/v1/eventos";
const std::string rotaDaEntrada = "/api/integracoes/v1/maquinas/estacao-teste/entrada";

// An event body of exactly `bytes` bytes whose "id" is `id`.
std::string corpoDe(const std::string& id, std::size_t bytes) {
    const std::string cabeca = "{\"id\":\"" + id + "\",\"p\":\"";
    return cabeca + std::string(bytes - cabeca.size() - 2, 'x') + "\"}";
}

// A paired machine whose link has an entry on record, so uploads need no new entry.
struct Subida : MaquinaNoPortal {
    Subida() {
        parear();
        ligacao = MaquinaNoPortal::ligacao();
        ligacao->registrar({{"marca_do_token", ApiDoPortal::marca(portal.credencial())}, {"reentrar", false}});
    }
    // Queues `n` events of `bytes` bytes ("e-0", "e-1", ...) and returns their bodies.
    std::vector<std::string> enfileirar(int n, std::size_t bytes) {
        std::vector<std::string> corpos;
        for (int i = 0; i < n; ++i) {
            corpos.push_back(corpoDe("e-" + std::to_string(i), bytes));
            historico->enfileirar(Evento{.id = "fila-" + std::to_string(i),
                                         .corpo = corpos.back(),
                                         .criadoEm = relogio->agora(),
                                         .portal = ligacao->origem()});
        }
        return corpos;
    }
    std::vector<teste::PedidoRecebido> envios() { return pedidosA(rotaDosEventos); }
    std::vector<std::size_t> tamanhosDosLotes() {
        std::vector<std::size_t> tamanhos;
        for (const auto& p : envios()) tamanhos.push_back(Json::objetoOuVazio(p.corpo).value("eventos", json::array()).size());
        return tamanhos;
    }
    ContagemDaFila fila() { return historico->contarFila(ligacao->origem()); }

    std::unique_ptr<Ligacao> ligacao;
};

TEST(Subida, BatchesStopAtOneHundredEventsOrTheByteBudgetAndCarryTheStoredBodiesAsTheyAre) {
    const struct {
        const char* nome;
        int eventos;
        std::size_t bytes;
        std::vector<std::size_t> lotes;
        std::int64_t enviados;
    } casos[] = {
        {"250 events of 1 KB", 250, 1024, {100, 100, 50}, 250},
        {"events of 150 KB", 8, 150 * 1024, {1, 1, 1, 1, 1, 1}, 6},
        {"one event of 300 KB", 1, 300 * 1024, {1}, 1},
        {"the budget exactly", 2, 102'398, {2}, 2},
        {"one byte over it", 2, 102'399, {1, 1}, 2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Subida t;
        const auto corpos = t.enfileirar(c.eventos, c.bytes);
        EXPECT_EQ(t.ligacao->enviarFila(), c.enviados);
        EXPECT_EQ(t.tamanhosDosLotes(), c.lotes);
        EXPECT_EQ(t.fila().eventos, c.eventos - c.enviados);

        // Each request body is the stored bodies joined, byte for byte.
        std::size_t proximo = 0;
        for (const auto& pedido : t.envios()) {
            const auto n = Json::objetoOuVazio(pedido.corpo).at("eventos").size();
            std::string esperado = "{\"eventos\":[";
            for (std::size_t i = 0; i < n; ++i) esperado += (i ? "," : "") + corpos[proximo + i];
            EXPECT_EQ(pedido.corpo, esperado + "]}");
            EXPECT_EQ(pedido.cabecalho("Content-Type"), "application/json");
            proximo += n;
        }
    }
}

TEST(Subida, ARefusedBatchIsHalvedUntilTheBadEventIsSetAsideWithinTheBudget) {
    Subida t;
    t.enfileirar(8, 200);
    const auto recusa = RespostaFalsa::json(400, R"({"message":"evento inválido"})");
    t.portal.roteiro("POST", rotaDosEventos, {recusa, recusa, recusa, recusa});
    EXPECT_EQ(t.ligacao->enviarFila(), 4);
    EXPECT_EQ(t.tamanhosDosLotes(), (std::vector<std::size_t>{8, 4, 2, 1, 1, 2}));
    EXPECT_EQ(t.fila(), (ContagemDaFila{.eventos = 4, .separados = 1}));
    const auto separado = t.historico->comBanco(
        [](Banco& banco) { return banco.consultar("SELECT id, separado FROM saida WHERE separado IS NOT NULL"); });
    ASSERT_EQ(separado.size(), 1u);
    EXPECT_EQ(coluna(separado[0], "id").comoTexto(), "fila-0");
    EXPECT_EQ(coluna(separado[0], "separado").comoTexto(), "400 evento inválido");
    // The run used its budget without failing: a success is recorded.
    EXPECT_TRUE(t.estado().at("motivo").is_null());

    // The next run sends the four that waited.
    t.portal.servidor().esquecerPedidos();
    EXPECT_EQ(t.ligacao->enviarFila(), 4);
    EXPECT_EQ(t.tamanhosDosLotes(), (std::vector<std::size_t>{4}));
}

// A Portal that refuses with 400 every batch holding one of `ruins` (every batch when `tudo`)
// and takes the others whole; it tells the size of each request and how often it took each id.
// Its state is shared with the route, which outlives it in the server.
struct PortalQueRecusa {
    struct Estado {
        std::mutex mutex;
        std::set<std::string> ruins;
        bool tudo = false;
        std::vector<std::size_t> tamanhos;
        std::map<std::string, int> aceitos;
    };
    PortalQueRecusa(Subida& t, std::set<std::string> ruins, bool tudo = false) : estado(std::make_shared<Estado>()) {
        estado->ruins = std::move(ruins);
        estado->tudo = tudo;
        t.portal.servidor().rota("POST", rotaDosEventos, [e = estado](const teste::PedidoRecebido& p) {
            std::vector<std::string> ids;
            for (const auto& ev : Json::objetoOuVazio(p.corpo).value("eventos", json::array())) ids.push_back(ev.value("id", ""));
            std::lock_guard trava(e->mutex);
            e->tamanhos.push_back(ids.size());
            if (e->tudo || std::any_of(ids.begin(), ids.end(), [&](const auto& id) { return e->ruins.contains(id); }))
                return RespostaFalsa::json(400, R"({"message":"evento inválido"})");
            for (const auto& id : ids) ++e->aceitos[id];
            return RespostaFalsa::json(200, json{{"ids_recebidos", ids}}.dump());
        });
    }
    std::vector<std::size_t> tamanhos() const {
        std::lock_guard trava(estado->mutex);
        return estado->tamanhos;
    }
    std::map<std::string, int> aceitos() const {
        std::lock_guard trava(estado->mutex);
        return estado->aceitos;
    }
    std::shared_ptr<Estado> estado;
};

// One refused event, wherever it stands, is set aside within a few runs; everything else is
// delivered once; every run keeps its budget of requests and every request its 100 events.
TEST(Subida, ARefusedEventIsIsolatedWithinAFewRunsWhateverItsPosition) {
    const struct {
        const char* nome;
        int eventos;
        std::set<std::string> ruins;
        int rodadas;
    } casos[] = {
        {"100 waiting, the first refused", 100, {"e-0"}, 3},
        {"150 waiting, the 71st refused", 150, {"e-70"}, 3},
        {"100 waiting, the last refused", 100, {"e-99"}, 3},
        // Three runs of whole batches at least; each refused event costs at most about two more.
        {"250 waiting, two refused far apart", 250, {"e-5", "e-180"}, 6},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Subida t;
        t.enfileirar(c.eventos, 200);
        PortalQueRecusa portal(t, c.ruins);
        int rodadas = 0;
        std::size_t antes = 0;
        while (t.fila().eventos > 0 && rodadas < 20) {
            t.ligacao->enviarFila();
            ++rodadas;
            const std::size_t pedidos = portal.tamanhos().size();
            EXPECT_LE(pedidos - antes, static_cast<std::size_t>(Ligacao::orcamento));
            antes = pedidos;
        }
        EXPECT_LE(rodadas, c.rodadas);
        EXPECT_EQ(t.fila(), (ContagemDaFila{.eventos = 0, .separados = static_cast<std::int64_t>(c.ruins.size())}));
        for (std::size_t n : portal.tamanhos()) EXPECT_LE(n, Ligacao::eventosPorLote);
        const auto aceitos = portal.aceitos();
        EXPECT_EQ(aceitos.size(), static_cast<std::size_t>(c.eventos) - c.ruins.size());
        for (const auto& [id, vezes] : aceitos) EXPECT_EQ(vezes, 1) << id;
    }
}

TEST(Subida, APortalThatRefusesEverythingSetsNothingAside) {
    Subida t;
    t.enfileirar(20, 200);
    {
        PortalQueRecusa portal(t, {}, true);
        for (int i = 1; i <= 12; ++i) {
            EXPECT_EQ(t.ligacao->enviarFila(), 0);
            EXPECT_EQ(portal.tamanhos().size(), static_cast<std::size_t>(Ligacao::orcamento * i));
        }
    }
    EXPECT_EQ(t.fila(), (ContagemDaFila{.eventos = 20, .separados = 0}));

    // Once it takes events again, every one goes, once, and none is set aside.
    PortalQueRecusa curado(t, {});
    for (int i = 0; i < 3 && t.fila().eventos > 0; ++i) t.ligacao->enviarFila();
    EXPECT_EQ(t.fila(), (ContagemDaFila{.eventos = 0, .separados = 0}));
    EXPECT_EQ(curado.aceitos().size(), 20u);
    for (const auto& [id, vezes] : curado.aceitos()) EXPECT_EQ(vezes, 1) << id;
}

TEST(Subida, OnlyAcknowledgedEventsAreMarkedAndTheRestGoAgainInTheSameRun) {
    Subida t;
    t.enfileirar(10, 100);
    const json parcial = {{"ids_recebidos", {"e-0", "e-1", 7, "desconhecido"}},
                          {"ids_duplicados", {"e-2"}},
                          {"concessao_ate", "2027-03-01T00:00:00Z"}};
    t.portal.roteiro("POST", rotaDosEventos, {RespostaFalsa::json(200, parcial.dump())});
    EXPECT_EQ(t.ligacao->enviarFila(), 10);
    EXPECT_EQ(t.tamanhosDosLotes(), (std::vector<std::size_t>{10, 7}));
    EXPECT_EQ(t.portal.lotes().back().front(), "e-3");
    const auto estado = t.estado();
    EXPECT_EQ(Json::texto(estado, "ultimo_ok"), Iso8601::textoLocal(t.relogio->agora(), t.fuso));
    // The last answer of the run is the one recorded: it carried no grant.
    EXPECT_EQ(Json::campo(estado, "concessao"), nullptr);
}

TEST(Subida, FailuresEndTheRunAndARateLimitPausesTheNextOnes) {
    Subida t;
    t.enfileirar(3, 100);
    t.portal.roteiro("POST", rotaDosEventos, {RespostaFalsa::json(500, R"({"message":"fora do ar"})")});
    EXPECT_EQ(t.ligacao->enviarFila(), 0);
    EXPECT_EQ(Json::texto(t.estado(), "motivo"), "500 fora do ar");
    EXPECT_EQ(t.fila().eventos, 3);

    t.portal.roteiro("POST", rotaDosEventos, {RespostaFalsa::json(429, "{}").com("Retry-After", "120")});
    EXPECT_EQ(t.ligacao->enviarFila(), 0);
    t.relogio->avancar(119s);
    EXPECT_EQ(t.ligacao->subir("http://m:1"), 0);
    EXPECT_EQ(t.envios().size(), 2u);
    t.relogio->avancar(1s);
    EXPECT_EQ(t.ligacao->enviarFila(), 3);
    EXPECT_EQ(t.envios().size(), 3u);
    EXPECT_TRUE(t.estado().at("espera_ate").is_null());

    // An empty outbox makes no request and leaves the state alone.
    const auto antes = t.estado();
    t.relogio->avancar(1h);
    EXPECT_EQ(t.ligacao->enviarFila(), 0);
    EXPECT_EQ(t.envios().size(), 3u);
    EXPECT_EQ(t.estado(), antes);
}

TEST(Subida, A401MakesTheNextRunRegisterFirstAndTheHistoryIsMirrored) {
    Subida t;
    t.enfileirar(1, 100);
    t.portal.roteiro("POST", rotaDosEventos, {RespostaFalsa::json(401, R"({"message":"credencial revogada"})")});
    EXPECT_EQ(t.ligacao->subir("http://m:1"), 0);
    EXPECT_TRUE(t.pedidosA(rotaDaEntrada).empty());
    EXPECT_EQ(Json::booleano(t.estado(), "reentrar"), true);

    t.historico->gravar(Card{.chave = "ABC-7", .titulo = "Sete"});
    t.portal.servidor().esquecerPedidos();
    EXPECT_EQ(t.ligacao->subir("http://m:1"), 2);
    const auto pedidos = t.portal.servidor().pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].caminho, rotaDaEntrada);
    EXPECT_EQ(pedidos[1].caminho, rotaDosEventos);
    EXPECT_EQ(t.portal.lotes().back(), (std::vector<std::string>{"e-0", "card-ABC-7"}));
    EXPECT_EQ(Json::booleano(t.estado(), "reentrar"), false);
}

TEST(Subida, ASecondSendingLoopOfTheSameLinkReturnsAtOnce) {
    Subida t;
    t.enfileirar(2, 100);
    auto lenta = RespostaFalsa::json(200, R"({"ids_recebidos":["e-0","e-1"]})");
    lenta.segurar = true;
    t.portal.roteiro("POST", rotaDosEventos, {lenta});
    auto primeira = std::async(std::launch::async, [&] { return t.ligacao->enviarFila(); });
    ASSERT_TRUE(t.portal.servidor().esperarPedidos(1, 10s, rotaDosEventos));
    EXPECT_EQ(t.ligacao->enviarFila(), 0);
    t.portal.servidor().liberar();
    ASSERT_EQ(primeira.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(primeira.get(), 2);
    EXPECT_EQ(t.envios().size(), 1u);
}

TEST(Subida, OwnEventsHaveFixedKeysOverTheCallersFields) {
    Subida t;
    EXPECT_EQ(t.ligacao->evento("inventado", std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(t.MaquinaNoPortal::ligacao("")->evento("falha", std::nullopt, std::nullopt), std::nullopt);

    const json campos = {{"tipo", "outro"}, {"id", "meu"}, {"motivo", "git/falhou"}, {"nan", std::nan("")}, {"n", 2}};
    const auto id = t.ligacao->evento("falha", Ferramenta::codex, std::string(250, 'r'), campos);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->size(), 35u);
    EXPECT_EQ(id->substr(0, 3), "ev-");
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef", 3), std::string::npos);

    const auto pendentes = t.historico->pendentes(10, t.ligacao->origem());
    ASSERT_EQ(pendentes.size(), 1u);
    EXPECT_EQ(pendentes[0].id, *id);
    const std::string em = Iso8601::textoLocal(t.relogio->agora(), t.fuso);
    EXPECT_EQ(pendentes[0].corpo,
              "{\"agente\":\"codex\",\"em\":\"" + em + "\",\"execucao_id\":\"" + std::string(200, 'r') + "\",\"id\":\"" + *id +
                  "\",\"maquina\":\"estacao-teste\",\"motivo\":\"git/falhou\",\"n\":2,\"projeto\":\"ABC\",\"tipo\":\"falha\"}");

    // It goes out under its own id.
    EXPECT_EQ(t.ligacao->enviarFila(), 1);
    EXPECT_EQ(t.portal.lotes().back(), (std::vector<std::string>{*id}));
}

}  // namespace
}  // namespace zentrivo

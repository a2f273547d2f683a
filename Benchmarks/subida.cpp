// The event upload against the fake Portal with 50 ms of latency per answer: 10 000 waiting
// events of 1 KB, one upload run per iteration (events per run, bytes per request), and the
// cost per row of marking a batch's acknowledged rows sent: one transaction for the batch vs
// one autocommitted statement per row.

#include <benchmark/benchmark.h>

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/PortalFalso.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Historico/Historico.hpp"
#include "Nucleo/Portal/ApiDoPortal.hpp"
#include "Nucleo/Portal/Ligacao.hpp"
#include "Nucleo/Portal/Sessao.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace zentrivo;

namespace {

std::string corpoDe(const std::string& id) {
    const std::string cabeca = "{\"id\":\"" + id + "\",\"tipo\":\"tarefa\",\"p\":\"";
    return cabeca + std::string(1024 - cabeca.size() - 2, 'x') + "\"}";
}

struct Maquina {
    teste::PortalFalso portal;
    teste::PastaTemporaria pasta;
    std::shared_ptr<teste::CofreEmMemoria> cofre = std::make_shared<teste::CofreEmMemoria>();
    std::shared_ptr<Historico> historico = std::make_shared<Historico>(pasta / "historico.sqlite", Fuso::utc());
    std::shared_ptr<teste::RelogioDeTeste> relogio = std::make_shared<teste::RelogioDeTeste>();
    Ligacao ligacao{portal.endereco(), "producao", teste::PortalFalso::dispositivo, "ABC", "1.0", cofre, historico,
                    portal.rede(), relogio, Fuso::utc()};
    int criados = 0;

    Maquina() {
        cofre->guardar("velquora-portal", portal.credencial());
        ligacao.registrar({{"marca_do_token", ApiDoPortal::marca(portal.credencial())}, {"reentrar", false}});
    }
    void encher(int n) {
        for (int i = 0; i < n; ++i, ++criados) {
            const std::string id = "e-" + std::to_string(criados);
            historico->enfileirar(Evento{.id = id, .corpo = corpoDe(id), .criadoEm = relogio->agora(), .portal = ligacao.origem()});
        }
    }
};

void BM_SubidaCom50ms(benchmark::State& estado) {
    Maquina m;
    m.portal.atrasoDosEventos(std::chrono::milliseconds(50));
    m.encher(10'000);
    std::int64_t eventos = 0;
    for (auto _ : estado) {
        estado.PauseTiming();
        if (m.historico->contarFila(m.ligacao.origem()).eventos < 600) m.encher(10'000);
        estado.ResumeTiming();
        eventos += m.ligacao.enviarFila();
    }
    std::size_t bytes = 0;
    std::size_t pedidos = 0;
    for (const auto& p : m.portal.servidor().pedidos())
        if (p.caminho == "/api/integracoes/v1/eventos") {
            bytes += p.corpo.size();
            ++pedidos;
        }
    estado.counters["eventos_por_execucao"] = benchmark::Counter(static_cast<double>(eventos) / static_cast<double>(estado.iterations()));
    estado.counters["bytes_por_pedido"] = benchmark::Counter(pedidos ? static_cast<double>(bytes) / static_cast<double>(pedidos) : 0);
    estado.counters["pedidos_por_execucao"] =
        benchmark::Counter(static_cast<double>(pedidos) / static_cast<double>(estado.iterations()));
    estado.SetItemsProcessed(eventos);
}
BENCHMARK(BM_SubidaCom50ms)->Unit(benchmark::kMillisecond)->Iterations(20);

// 100 acknowledged rows of one answer.
struct Marcacao {
    teste::PastaTemporaria pasta;
    Historico historico{pasta / "historico.sqlite", Fuso::utc()};
    std::vector<std::string> ids;
    Marcacao() {
        for (int i = 0; i < 100; ++i) {
            ids.push_back("e-" + std::to_string(i));
            historico.enfileirar(Evento{.id = ids.back(), .corpo = corpoDe(ids.back()), .criadoEm = instanteAtual(), .portal = "X"});
        }
    }
};

void BM_MarcarNumaTransacao(benchmark::State& estado) {
    Marcacao m;
    for (auto _ : estado) m.historico.fechar(m.ids, std::nullopt, instanteAtual());
    estado.SetItemsProcessed(estado.iterations() * static_cast<std::int64_t>(m.ids.size()));
}
BENCHMARK(BM_MarcarNumaTransacao)->Unit(benchmark::kMicrosecond);

void BM_MarcarUmComandoPorLinha(benchmark::State& estado) {
    Marcacao m;
    for (auto _ : estado) {
        const std::string quando = "2026-05-28T17:26:40-03:00";
        m.historico.comBanco([&](Banco& banco) {
            for (const auto& id : m.ids)
                banco.consultar("UPDATE saida SET enviado_em = ? WHERE id = ?", {Valor::texto(quando), Valor::texto(id)});
            return 0;
        });
    }
    estado.SetItemsProcessed(estado.iterations() * static_cast<std::int64_t>(m.ids.size()));
}
BENCHMARK(BM_MarcarUmComandoPorLinha)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

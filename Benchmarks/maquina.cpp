// The assembled machine between beats: its command listener open and its cycle held, nothing
// asked of it. The figure is the process's CPU time per idle second (it must stay near zero:
// no thread may poll).

#include <benchmark/benchmark.h>

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/JiraEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/TurnoRoteirizado.hpp"
#include "Nucleo/Maquina/Maquina.hpp"
#include "Nucleo/Plataforma/ErroDeRede.hpp"
#include "Nucleo/Plataforma/RelogioDoSistema.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"

#include <time.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace zentrivo;

namespace {

class SemRede final : public Rede {
public:
    RespostaHttp enviar(const PedidoHttp&) override { throw ErroDeRede(FalhaDeRede::semConexao); }
};

class Configuracao final : public ConfiguracaoDoProjeto {
public:
    std::optional<std::string> sincronizar(std::stop_token) noexcept override { return std::nullopt; }
    std::optional<nlohmann::json> projecaoValida() const noexcept override { return nlohmann::json::object(); }
    bool bloqueiaCardNovo() const noexcept override { return false; }
    std::optional<Repositorio> repositorio() const override { return std::nullopt; }
    std::optional<Integracoes> integracoes(const std::string&, const std::string&) const override { return std::nullopt; }
};

double cpuDoProcesso() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_MaquinaOciosa(benchmark::State& state) {
    teste::PastaTemporaria tmp;
    ProjetoPortal::gravar(tmp / "dados" / std::string(ProjetoPortal::arquivo),
                          {{"projeto", "APP"}, {"jira", {{"status_fila", "A Fazer"}, {"site", "https://j.exemplo"}}}});
    Composicao c{.relogio = std::make_shared<RelogioDoSistema>(), .rede = std::make_shared<SemRede>(),
                 .cofre = std::make_shared<teste::CofreEmMemoria>(), .fuso = Fuso::utc()};
    auto montagem = MontagemDoApp::deInfo({{"EnderecoDoPortal", "https://portal.exemplo"},
                                           {"AmbienteDoPortal", "laboratorio"},
                                           {"EnderecoDaMaquina", "http://127.0.0.1:0"}});
    auto maquina = Maquina::criar(
        c, AjustesDaMaquina{.montagem = *montagem,
                            .nome = "bancada",
                            .pasta = tmp / "dados",
                            .repositorios = tmp / "dados" / "repositorios",
                            .prompts = std::nullopt,
                            .ambiente = {},
                            .executar = std::make_shared<teste::TurnoRoteirizado>(),
                            .atualizar = nullptr,
                            .fabricas = {.projeto = [](const std::string&) { return std::make_shared<Configuracao>(); },
                                         .ligacao = nullptr,
                                         .jira = [](const std::string&, const std::string&, const std::string&) {
                                             return std::make_shared<teste::JiraEmMemoria>();
                                         },
                                         .arquitetar = nullptr}});
    maquina->preparar();
    if (!maquina->ciclo() || !maquina->portaDaEscuta()) {
        state.SkipWithError("a máquina não montou");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const double antes = cpuDoProcesso();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu += cpuDoProcesso() - antes;
        state.SetIterationTime(1.0);
    }
    state.counters["cpu_ms_por_segundo_ocioso"] = 1000.0 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MaquinaOciosa)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The assembled machine between beats: its command listener open and its cycle held, nothing
// asked of it, beside an empty process (this program before it builds anything) measured the
// same way in the same run. The figures per idle second: the process's CPU time and the
// wake-ups (context switches) of every thread but the probe's own, which sleeps a second per
// iteration; the machine must read as the empty process does (no thread may poll).

#include <benchmark/benchmark.h>

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/JiraEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/TurnoRoteirizado.hpp"
#include "Conferencia.hpp"
#include "Nucleo/Maquina/FabricaDoPortal.hpp"
#include "Nucleo/Maquina/Maquina.hpp"
#include "Nucleo/Plataforma/ErroDeRede.hpp"
#include "Nucleo/Plataforma/RelogioDoSistema.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// Context switches of every thread of the process but the caller.
std::int64_t despertaresDosOutros() {
    std::int64_t total = 0;
    const std::string eu = std::to_string(::gettid());
    for (const auto& tarefa : std::filesystem::directory_iterator("/proc/self/task")) {
        if (tarefa.path().filename() == eu) continue;
        std::ifstream status(tarefa.path() / "status");
        std::string linha;
        while (std::getline(status, linha)) {
            if (linha.starts_with("voluntary_ctxt_switches:") || linha.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stoll(linha.substr(linha.find(':') + 1));
        }
    }
    return total;
}

double cpuDoProcesso() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Idle seconds: CPU time and others' wake-ups per second.
void medirOcioso(benchmark::State& state) {
    double cpu = 0;
    std::int64_t despertares = 0;
    for (auto _ : state) {
        const double antes = cpuDoProcesso();
        const std::int64_t despertaresAntes = despertaresDosOutros();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        despertares += despertaresDosOutros() - despertaresAntes;
        cpu += cpuDoProcesso() - antes;
        state.SetIterationTime(1.0);
    }
    const double segundos = static_cast<double>(state.iterations());
    state.counters["cpu_ms_por_segundo_ocioso"] = 1000.0 * cpu / segundos;
    state.counters["despertares_por_segundo"] = static_cast<double>(despertares) / segundos;
}

void BM_ProcessoVazio(benchmark::State& state) { medirOcioso(state); }
BENCHMARK(BM_ProcessoVazio)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The production parts but for the project configuration and an in-memory Jira.
class Fabrica final : public FabricaDoPortal {
public:
    using FabricaDoPortal::FabricaDoPortal;
    std::shared_ptr<ConfiguracaoDoProjeto> projeto(const std::string&) override { return std::make_shared<Configuracao>(); }

protected:
    std::shared_ptr<OperacoesDoJira> jira(const std::string&, const std::string&, const std::string&) override {
        return std::make_shared<teste::JiraEmMemoria>();
    }
};

void BM_MaquinaOciosa(benchmark::State& state) {
    teste::PastaTemporaria tmp;
    ProjetoPortal::gravar(tmp / "dados" / std::string(ProjetoPortal::arquivo),
                          {{"projeto", "APP"}, {"jira", {{"status_fila", "A Fazer"}, {"site", "https://j.exemplo"}}}});
    Composicao c{.relogio = std::make_shared<RelogioDoSistema>(),
                 .rede = std::make_shared<SemRede>(),
                 .cofre = std::make_shared<teste::CofreEmMemoria>(),
                 .fuso = Fuso::utc()};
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
                            .fabrica = [](BaseDasPartes base) { return std::make_shared<Fabrica>(std::move(base)); }});
    maquina->preparar();
    bancada::conferir(maquina->ciclo() && maquina->portaDaEscuta(), "a máquina não montou");
    medirOcioso(state);
    bancada::conferir(maquina->ciclo() && maquina->portaDaEscuta(), "a máquina se desmontou enquanto ociosa");
}

BENCHMARK(BM_MaquinaOciosa)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

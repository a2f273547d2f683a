// The whole application at rest: the application object as the program builds it (core, window
// model, window, status-bar item), offscreen, on the fakes of the tests, signed in on a machine
// already set up whose queue is empty. The timed region drives hours of idle beats on the test
// clock; the figures are the process's resident memory and malloc's heap in use after the start
// and after the beats, and their growth. Idle beats must not grow memory.
//
// The fakes live in this process, so the resident figures hold their servers and threads too
// (the growth is the figure to read, not the level); their request logs are counted and emptied
// after every beat so they do not pass for the application's growth. Most of the first hour's
// growth is warm-up: each of the ~40 threads (the application's and the fakes') settles its
// malloc arena and stack on its first busy beats; past the first hour it flattens.
#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/ProjetoNosFalsos.hpp"
#include "Apoio/RelogioDasBatidas.hpp"
#include "Conferencia.hpp"
#include "QtDaBancada.hpp"
#include "Nucleo/Assistente/Assistente.hpp"
#include "Nucleo/Composicao/Composicao.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "ZentrivoNativo/Aplicativo.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace zentrivo::nativo {
namespace {

namespace fs = std::filesystem;
using bancada::conferir;
using namespace std::chrono_literals;

// Runs the event loop until `condicao` holds; false after 30 s.
template <typename F> bool ate(F condicao) {
    QElapsedTimer t;
    t.start();
    while (!condicao()) {
        if (t.elapsed() > 30'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A field of /proc/self/status in KiB: "VmRSS" (all resident), "RssAnon" (the heaps and
// stacks), "RssFile" (mapped code and data files).
double statusKiB(std::string_view campo) {
    std::ifstream status("/proc/self/status");
    std::string linha;
    while (std::getline(status, linha))
        if (linha.starts_with(campo) && linha[campo.size()] == ':') return std::stod(linha.substr(campo.size() + 1));
    conferir(false, "campo de /proc/self/status");
    return 0;
}

// The resident part of the threads' stacks (the main thread's and every other's): an anonymous
// writable mapping right above a one-page guard mapping, as threads' stacks are laid out. A
// stack's pages stay resident once a deep call touched them.
double pilhasKiB() {
    std::ifstream smaps("/proc/self/smaps");
    std::string linha;
    double total = 0;
    unsigned long fimDaGuarda = 0;
    bool pilha = false;
    while (std::getline(smaps, linha)) {
        unsigned long inicio = 0, fim = 0;
        char permissoes[5] = {};
        unsigned long deslocamento = 0;
        char dispositivo[16] = {};
        unsigned long inode = 0;
        int lidos = 0;
        if (std::sscanf(linha.c_str(), "%lx-%lx %4s %lx %15s %lu %n", &inicio, &fim, permissoes, &deslocamento, dispositivo,
                        &inode, &lidos) == 6) {
            const std::string caminho = linha.substr(static_cast<std::size_t>(lidos));
            pilha = caminho == "[stack]" ||
                    (inode == 0 && caminho.empty() && std::string_view(permissoes) == "rw-p" && inicio == fimDaGuarda);
            fimDaGuarda = (inode == 0 && std::string_view(permissoes) == "---p" && fim - inicio == 4096) ? fim : 0;
        } else if (pilha && linha.starts_with("Rss:")) {
            total += std::stod(linha.substr(4));
        }
    }
    return total;
}

// The bytes malloc counts as handed out, summed over every arena, large blocks mapped on their
// own included. Chunks parked in the threads' caches count too, so it creeps up for a while as
// each of the many threads meets new sizes.
double heapKiB() {
    const auto m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / 1024.0;
}

// The machine as the setup assistant leaves it: signed in at the Portal, project "ABC" imported
// (configuration and clone), Microsoft signed in, one Claude Code slot. Done by a machine of its
// own on the same data folder and secret store, ended before the application starts.
void prepararMaquina(teste::ProjetoNosFalsos& projeto, const EntornoDoAplicativo& entorno) {
    auto ajustesDaComposicao = entorno.composicao;
    ajustesDaComposicao.pastaDeDados = entorno.pastaDeDados;
    const auto composicao = compor(std::move(ajustesDaComposicao));
    AjustesDaMaquina a{.montagem = *MontagemDoApp::deInfo(entorno.info),
                       .pasta = entorno.pastaDeDados,
                       .repositorios = entorno.pastaDeDados / "repositorios"};
    entorno.ajustarMaquina(a);
    const auto maquina = Maquina::criar(composicao, std::move(a));
    conferir(projeto.entrar(*maquina->sessao()) == ResultadoDaEntrada::entrou("Ana Souza"), "entrada na sessão");
    const auto assistente = assistenteDaMaquina(*maquina);
    assistente->importar(teste::ProjetoNosFalsos::chave, {});
    conferir(assistente->clonado(), "repositório clonado");
    composicao.cofre->guardar(ItensDoCofre::teamsLogin, projeto.microsoft.novaRenovacao());
    assistente->concluir(AgentesConfig{.claude = 1});
    maquina->encerrar();
}

void BM_Repouso(benchmark::State& estado) {
    bancada::qtDaBancada();
    const auto horas = std::chrono::hours(estado.range(0));
    teste::ProjetoNosFalsos projeto;
    teste::PastaTemporaria tmp;
    const auto relogio = std::make_shared<teste::RelogioDasBatidas>(Instante{std::chrono::seconds{1'797'508'800}});
    projeto.jira.relogio(relogio);

    EntornoDoAplicativo entorno;
    entorno.info = projeto.info();
    entorno.pastaDeDados = tmp / "dados";
    entorno.composicao.autoridadeDeTeste = projeto.portal.autoridadePem();
    entorno.composicao.cofre = std::make_shared<teste::CofreEmMemoria>();
    entorno.composicao.relogio = relogio;
    entorno.composicao.ambiente = projeto.repos.ambiente;
    entorno.composicao.fuso = *Fuso::deIdentificador("America/Sao_Paulo");
    const auto home = tmp / "home";
    fs::create_directories(home);
    entorno.ajustarMaquina = [&](AjustesDaMaquina& a) {
        a.nome = teste::PortalFalso::dispositivo;
        a.ambiente = AmbienteDosAgentes{.auxiliares = ZENTRIVO_LIBEXEC_DIR, .home = home};
        projeto.apontar(a);
    };
    entorno.abrirEndereco = [](const std::string&) {};
    entorno.trabalhadores = 2;
    prepararMaquina(projeto, entorno);

    std::size_t pedidos = 0;
    const auto esquecerPedidos = [&] {
        for (auto* s : {&projeto.portal.servidor(), &projeto.jira.servidor(), &projeto.microsoft.servidor()}) {
            pedidos += s->pedidos().size();
            s->esquecerPedidos();
        }
    };

    Aplicativo app(std::move(entorno));
    conferir(app.maquina() != nullptr, "a máquina existe");
    auto& modelo = app.modelo();
    const auto maquina = app.maquina();
    // The start: signed in, the cycle running, the first beat's snapshot in the window, the
    // beat waiting out its interval and the cycle's pass over.
    const auto emRepouso = [&] {
        const auto ciclo = maquina->ciclo();
        return ciclo && ciclo->aguardar(0ms) && maquina->aguardarTarefas(0ms);
    };
    conferir(ate([&] { return modelo.conectada() && modelo.retrato() && relogio->longas() == 1 && emRepouso(); }),
             "início: conectada, ciclo rodando, primeira batida na janela");
    conferir(app.janela().conteudo() == visual::JanelaNativa::Conteudo::divisao, "a janela mostra o painel");
    conferir(modelo.retrato()->emExecucao.empty(), "nenhum agente trabalhando");
    conferir(maquina->intervaloMin() == 3, "intervalo de 3 minutos");
    const int porHora = 20;
    esquecerPedidos();
    pedidos = 0;
    malloc_trim(0);
    const double residenteInicio = statusKiB("VmRSS");
    const double anonimoInicio = statusKiB("RssAnon");
    const double pilhasInicio = pilhasKiB();
    const double heapInicio = heapKiB();
    const auto partida = relogio->agora();

    // After the first hour: the growth past it tells a leak (steady) from the warm-up.
    double residenteHora = 0;
    double heapHora = 0;
    int batidas = 0;
    int retratos = 0;
    QObject::connect(&modelo, &visual::ModeloDoApp::retratoMudou, [&] { ++retratos; });
    for (auto _ : estado) {
        for (int i = 0; i < porHora * horas.count(); ++i) {
            const int antes = relogio->longas();
            const auto lido = relogio->agora() + std::chrono::minutes(maquina->intervaloMin());
            relogio->bater();
            conferir(ate([&] {
                         return relogio->longas() > antes && emRepouso() && modelo.retrato() &&
                                modelo.retrato()->geradoEm >= lido;
                     }),
                     "a batida passou e chegou à janela");
            esquecerPedidos();
            ++batidas;
            if (batidas == porHora) {
                estado.PauseTiming();
                malloc_trim(0);
                residenteHora = statusKiB("VmRSS");
                heapHora = heapKiB();
                estado.ResumeTiming();
            }
        }
    }
    malloc_trim(0);
    const double residenteFim = statusKiB("VmRSS");
    const double anonimoFim = statusKiB("RssAnon");
    const double pilhasFim = pilhasKiB();
    const double heapFim = heapKiB();

    // The beats really ran, each through the cycle to the window, and the application is whole.
    conferir(batidas == porHora * horas.count() && relogio->agora() >= partida + horas, "as horas passaram no relógio");
    conferir(relogio->longas() == batidas + 1, "cada batida esperou seu intervalo");
    conferir(retratos >= batidas, "cada batida trouxe um retrato novo");
    conferir(pedidos >= static_cast<std::size_t>(batidas), "cada batida falou com os serviços");
    conferir(modelo.conectada() && !modelo.motivo() && !modelo.retrato()->erro, "o aplicativo segue são");
    conferir(modelo.retrato()->emExecucao.empty() && maquina->historico()->execucoes().empty(), "nada a fazer");

    estado.counters["batidas"] = batidas;
    estado.counters["pedidos_por_batida"] = static_cast<double>(pedidos) / batidas;
    estado.counters["residente_inicio_MiB"] = residenteInicio / 1024;
    estado.counters["residente_fim_MiB"] = residenteFim / 1024;
    estado.counters["residente_crescimento_KiB"] = residenteFim - residenteInicio;
    estado.counters["anonimo_crescimento_KiB"] = anonimoFim - anonimoInicio;
    estado.counters["pilhas_crescimento_KiB"] = pilhasFim - pilhasInicio;
    estado.counters["heap_inicio_MiB"] = heapInicio / 1024;
    estado.counters["heap_crescimento_KiB"] = heapFim - heapInicio;
    if (batidas > porHora) {
        estado.counters["residente_apos_1h_KiB"] = residenteFim - residenteHora;
        estado.counters["heap_apos_1h_por_batida_B"] = (heapFim - heapHora) * 1024 / (batidas - porHora);
    }
    app.sair();
}
// One hour (the goal), then eight (a slow leak shows as growth proportional to the beats).
BENCHMARK(BM_Repouso)->Name("repouso_horas")->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zentrivo::nativo

BENCHMARK_MAIN();

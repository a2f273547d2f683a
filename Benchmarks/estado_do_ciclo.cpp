// The cycle state file with 1k, 18 250 (a year of records) and 100k card records (the record map
// is never pruned), side by side in one run:
// - `atualizar`: one change and its save (encode, write to a temporary file, flush, rename,
//   flush the folder); `piso` the plain atomic write of the same bytes, the floor a save can
//   reach; `extra_por_arquivo` the most memory a save held above what was live before it, over
//   the file's size;
// - `codificar`: the encoding alone;
// - `LeituraDuranteGravacao`: a status read (`pausada`, `agentes`) every 2 ms while another
//   thread saves change after change: the mean, 99th percentile and worst wait.
// Each checks, outside the timed loop, that the file on disk holds the changes it timed.

#include <benchmark/benchmark.h>

#include "Apoio/PastaTemporaria.hpp"
#include "Conferencia.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

// ---- memory held by the program's own allocations (every operator new of the process) ----

namespace {
std::atomic<std::int64_t> vivos{0};
std::atomic<std::int64_t> pico{0};

void* alocar(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p) throw std::bad_alloc();
    const std::int64_t agora =
        vivos.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) + static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t visto = pico.load(std::memory_order_relaxed);
    while (agora > visto && !pico.compare_exchange_weak(visto, agora)) {
    }
    return p;
}

void soltar(void* p) noexcept {
    if (!p) return;
    vivos.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return alocar(n); }
void* operator new[](std::size_t n) { return alocar(n); }
void operator delete(void* p) noexcept { soltar(p); }
void operator delete[](void* p) noexcept { soltar(p); }
void operator delete(void* p, std::size_t) noexcept { soltar(p); }
void operator delete[](void* p, std::size_t) noexcept { soltar(p); }

using namespace zentrivo;
using bancada::conferir;

namespace {

// N records shaped like an analysed, published card: fingerprint, answer, counters.
EstadoDoCiclo::Dados dados(std::int64_t n) {
    EstadoDoCiclo::Dados d;
    for (std::int64_t i = 1; i <= n; ++i) {
        d.cards["APP-" + std::to_string(i)] = EstadoDoCiclo::DoCard{
            .marca = std::string(40, 'a'),
            .analise = R"({"arquivos_provaveis":["src\/login.cpp"],"decisao":"pronto","executor_sugerido":"codex",)"
                       R"("porte":"medio","resumo":"Corrigir o login quando a senha expira."})",
            .publicada = true,
            .falhas = 0,
            .falhasDev = 0,
        };
    }
    return d;
}

std::string chave(std::int64_t i, std::int64_t n) { return "APP-" + std::to_string(i % n + 1); }

void porRegistro(benchmark::State& state, std::int64_t n, std::size_t bytes) {
    state.counters["registros"] = static_cast<double>(n);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// The file on disk holds `n` records, and the sum of their analyst failure counts is `falhas`.
void conferirArquivo(const std::filesystem::path& caminho, std::int64_t n, std::int64_t falhas) {
    const auto lido = EstadoDoCiclo::decodificar(Arquivos::ler(caminho).value_or(""));
    std::int64_t soma = 0;
    for (const auto& [_, card] : lido.cards) soma += card.falhas;
    conferir(static_cast<std::int64_t>(lido.cards.size()) == n && soma == falhas, "o arquivo não tem as mudanças gravadas");
}

void BM_Atualizar(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    teste::PastaTemporaria pasta;
    pasta.escrever(std::string(EstadoDoCiclo::arquivo), EstadoDoCiclo::codificar(dados(n)));
    EstadoDoCiclo estado(pasta.caminho());
    std::int64_t i = 0;
    std::int64_t extra = 0;
    for (auto _ : state) {
        const std::string c = chave(i++, n);
        const std::int64_t antes = vivos.load();
        pico.store(antes);
        estado.atualizar(c, [](EstadoDoCiclo::DoCard& registro) { registro.falhas += 1; });
        extra = std::max(extra, pico.load() - antes);
    }
    const auto bytes = static_cast<std::size_t>(std::filesystem::file_size(estado.caminho()));
    conferirArquivo(estado.caminho(), n, i);
    porRegistro(state, n, bytes);
    state.counters["extra_por_arquivo"] = static_cast<double>(extra) / static_cast<double>(bytes);
}
BENCHMARK(BM_Atualizar)
    ->ArgName("registros")
    ->Arg(1'000)
    ->Arg(18'250)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Piso(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    teste::PastaTemporaria pasta;
    const std::string texto = EstadoDoCiclo::codificar(dados(n));
    const std::filesystem::path caminho = pasta.caminho() / std::string(EstadoDoCiclo::arquivo);
    for (auto _ : state) Arquivos::gravarAtomico(caminho, texto);
    conferir(Arquivos::ler(caminho) == texto, "o piso não gravou o arquivo");
    porRegistro(state, n, texto.size());
}
BENCHMARK(BM_Piso)->ArgName("registros")->Arg(1'000)->Arg(18'250)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Codificar(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const EstadoDoCiclo::Dados d = dados(n);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string texto = EstadoDoCiclo::codificar(d);
        bytes = texto.size();
        benchmark::DoNotOptimize(texto.data());
    }
    conferir(EstadoDoCiclo::decodificar(EstadoDoCiclo::codificar(d)) == d, "a codificação não lê de volta o mesmo estado");
    porRegistro(state, n, bytes);
}
BENCHMARK(BM_Codificar)->ArgName("registros")->Arg(1'000)->Arg(18'250)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_LeituraDuranteGravacao(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    teste::PastaTemporaria pasta;
    pasta.escrever(std::string(EstadoDoCiclo::arquivo), EstadoDoCiclo::codificar(dados(n)));
    EstadoDoCiclo estado(pasta.caminho());
    std::atomic<bool> parar{false};
    std::atomic<std::int64_t> gravadas{0};
    std::thread gravador([&] {
        while (!parar.load()) {
            estado.atualizar(chave(gravadas.load(), n), [](EstadoDoCiclo::DoCard& registro) { registro.falhas += 1; });
            gravadas.fetch_add(1);
        }
    });
    while (gravadas.load() == 0) std::this_thread::yield();  // a save has run: the next one is under way
    // One read every 2 ms, as requests arrive whatever the saves do: the share of reads that
    // wait, and how long, is what a caller sees.
    std::vector<double> esperas;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto inicio = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(estado.pausada());
        benchmark::DoNotOptimize(estado.agentes());
        const std::chrono::duration<double> espera = std::chrono::steady_clock::now() - inicio;
        state.SetIterationTime(espera.count());
        esperas.push_back(espera.count() * 1e6);
    }
    parar.store(true);
    gravador.join();
    conferirArquivo(estado.caminho(), n, gravadas.load());
    std::sort(esperas.begin(), esperas.end());
    state.counters["p99_us"] = esperas[esperas.size() * 99 / 100];
    state.counters["pior_us"] = esperas.back();
    state.counters["gravacoes"] = static_cast<double>(gravadas.load());
}
BENCHMARK(BM_LeituraDuranteGravacao)->ArgName("registros")->Arg(18'250)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The application's start-up and idle costs, side by side in one run with a bare Qt Widgets
// program of one window and one status-bar icon (ProgramaNu): the time from the launch to the
// window being mapped (seen as an X client sees it, the same way for both), the resident memory
// after the start, and the CPU and the wake-ups per second (context switches of all threads)
// while idle. Each program gets home folders of its own; the timed starts follow a first one,
// so they find the data folder made. "real" is the build tree's program (no build settings: no core); "real_com_nucleo"
// builds its core against a Portal that does not answer and stays signed out.
//
// Needs an X server and a session bus with a secret store (for the core):
//   scripts/com-chaveiro xvfb-run -a build/rel/bin/bench_programa
// ZENTRIVO_REPOUSO_S sets the idle window in seconds (20).

#include "Conferencia.hpp"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Tempo = std::chrono::steady_clock;
using zentrivo::bancada::conferir;

struct Programa {
    const char* nome;
    const char* caminho;
    bool comNucleo = false;
    const char* preCarga = nullptr;  // LD_PRELOAD
};
const Programa nu{"nu", ZENTRIVO_PROGRAMA_NU};
// The bare program with the core's shared libraries loaded: what they cost, apart from the
// application's own work.
const Programa nuComBibliotecas{"nu_com_bibliotecas", ZENTRIVO_PROGRAMA_NU, false, ZENTRIVO_BIBLIOTECAS_DO_NUCLEO};
const Programa real{"real", ZENTRIVO_PROGRAMA_REAL};
const Programa comNucleo{"real_com_nucleo", ZENTRIVO_PROGRAMA_REAL, true};

// A copy of the application's install tree whose build settings name a Portal that does not
// answer: the program builds its core (history store, secret store, machine) and stays signed
// out, so no cycle runs. The program finds its settings beside its own file, hence the copy.
class ArvoreComNucleo {
public:
    explicit ArvoreComNucleo(const fs::path& programa) {
        std::string modelo = (fs::temp_directory_path() / "zentrivo-arvore.XXXXXX").string();
        conferir(mkdtemp(modelo.data()) != nullptr, "a árvore temporária foi criada");
        raiz_ = modelo;
        const fs::path share = programa.parent_path().parent_path() / "share";
        fs::create_directories(raiz_ / "bin");
        fs::create_directories(raiz_ / "share" / "velquora-zentrivo");
        std::error_code e;
        fs::create_hard_link(programa, this->programa(), e);
        if (e) fs::copy_file(programa, this->programa());
        for (const auto& entrada : fs::directory_iterator(share))
            if (entrada.path().filename() != "velquora-zentrivo")
                fs::create_directory_symlink(entrada.path(), raiz_ / "share" / entrada.path().filename());
        for (const auto& entrada : fs::directory_iterator(share / "velquora-zentrivo"))
            if (entrada.path().filename() != "montagem.json")
                fs::create_symlink(entrada.path(), raiz_ / "share" / "velquora-zentrivo" / entrada.path().filename());
        std::ofstream(raiz_ / "share" / "velquora-zentrivo" / "montagem.json")
            << R"({"CFBundleShortVersionString":"0.1.0","EnderecoDoPortal":"https://127.0.0.1:9","AmbienteDoPortal":"laboratorio"})";
    }
    ~ArvoreComNucleo() {
        std::error_code e;
        fs::remove_all(raiz_, e);
    }
    ArvoreComNucleo(const ArvoreComNucleo&) = delete;
    ArvoreComNucleo& operator=(const ArvoreComNucleo&) = delete;

    fs::path programa() const { return raiz_ / "bin" / "ZentrivoNativo"; }

private:
    fs::path raiz_;
};

std::string caminhoDe(const Programa& p) {
    if (!p.comNucleo) return p.caminho;
    static const ArvoreComNucleo arvore(p.caminho);
    return arvore.programa().string();
}

// Fresh home folders for one launch.
class Casa {
public:
    Casa() {
        std::string modelo = (fs::temp_directory_path() / "zentrivo-bancada.XXXXXX").string();
        conferir(mkdtemp(modelo.data()) != nullptr, "a pasta temporária foi criada");
        raiz_ = modelo;
        for (const char* p : {"dados", "config", "cache", "run"}) fs::create_directories(raiz_ / p);
        fs::permissions(raiz_ / "run", fs::perms::owner_all);
    }
    ~Casa() {
        std::error_code e;
        fs::remove_all(raiz_, e);
    }
    Casa(const Casa&) = delete;
    Casa& operator=(const Casa&) = delete;

    fs::path dados() const { return raiz_ / "dados"; }

    std::vector<std::string> ambiente(const char* preCarga) const {
        std::map<std::string, std::string> a;
        for (char** e = environ; *e; ++e) {
            const std::string par = *e;
            const auto igual = par.find('=');
            if (igual != std::string::npos) a[par.substr(0, igual)] = par.substr(igual + 1);
        }
        a["HOME"] = raiz_.string();
        a["XDG_DATA_HOME"] = (raiz_ / "dados").string();
        a["XDG_CONFIG_HOME"] = (raiz_ / "config").string();
        a["XDG_CACHE_HOME"] = (raiz_ / "cache").string();
        a["XDG_RUNTIME_DIR"] = (raiz_ / "run").string();
        if (preCarga) a["LD_PRELOAD"] = preCarga;
        std::vector<std::string> r;
        for (const auto& [k, v] : a) r.push_back(k + "=" + v);
        return r;
    }

private:
    fs::path raiz_;
};

// A launched program, ended with SIGTERM (then SIGKILL after 30 s) when it goes.
class Lancado {
public:
    Lancado(const Programa& p, const Casa& casa) {
        std::vector<std::string> ambiente = casa.ambiente(p.preCarga);
        std::vector<char*> env;
        for (auto& s : ambiente) env.push_back(s.data());
        env.push_back(nullptr);
        std::string caminho = caminhoDe(p);
        char* argv[] = {caminho.data(), nullptr};
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        // The programs' logs would mix with the figures.
        posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&acoes, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int r = posix_spawn(&pid_, caminho.c_str(), &acoes, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&acoes);
        conferir(r == 0, "o programa foi lançado");
    }
    ~Lancado() {
        kill(pid_, SIGTERM);
        const auto prazo = Tempo::now() + std::chrono::seconds(30);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Tempo::now() > prazo) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    Lancado(const Lancado&) = delete;
    Lancado& operator=(const Lancado&) = delete;

    pid_t pid() const { return pid_; }
    bool vivo() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// The X server as a client sees it: every top-level window being mapped.
class Tela {
public:
    Tela() : c_(xcb_connect(nullptr, nullptr)) {
        conferir(!xcb_connection_has_error(c_), "há um servidor X (DISPLAY)");
        raiz_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mascara = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, raiz_, XCB_CW_EVENT_MASK, &mascara);
        const char nome[] = "_NET_WM_PID";
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof nome - 1, nome), nullptr);
        conferir(r != nullptr, "o átomo _NET_WM_PID existe");
        pidDaJanela_ = r->atom;
        free(r);
        xcb_flush(c_);
    }
    ~Tela() { xcb_disconnect(c_); }
    Tela(const Tela&) = delete;
    Tela& operator=(const Tela&) = delete;

    // The moment a managed top-level window of `pid` was seen mapped; nothing at the deadline.
    std::optional<Tempo::time_point> esperarJanela(pid_t pid, Tempo::time_point prazo) {
        while (true) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                const auto visto = Tempo::now();
                bool dele = false;
                if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                    dele = !m->override_redirect && pidDe(m->window) == pid;
                }
                free(e);
                if (dele) return visto;
            }
            const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - Tempo::now()).count();
            if (falta <= 0 || xcb_connection_has_error(c_)) return std::nullopt;
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&p, 1, static_cast<int>(falta));
        }
    }

private:
    pid_t pidDe(xcb_window_t janela) {
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, janela, pidDaJanela_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (r && xcb_get_property_value_length(r) == 4)
            pid = static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(r)));
        free(r);
        return pid;
    }

    xcb_connection_t* c_;
    xcb_window_t raiz_ = 0;
    xcb_atom_t pidDaJanela_ = 0;
};

// One connection for the whole run: the X server resets when its last client leaves, and a
// connection made during that reset fails.
Tela& tela() {
    static Tela t;
    return t;
}

std::string lerTudo(const fs::path& arquivo) {
    std::ifstream f(arquivo);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The number of a "Chave:   123 kB" line of a /proc status file.
std::optional<long long> campo(const std::string& status, std::string_view chave) {
    std::istringstream linhas(status);
    for (std::string linha; std::getline(linhas, linha);) {
        if (linha.size() > chave.size() && linha.compare(0, chave.size(), chave) == 0 && linha[chave.size()] == ':')
            return std::atoll(linha.c_str() + chave.size() + 1);
    }
    return std::nullopt;
}

struct Amostra {
    double cpuSegundos = 0;  // user + system time of all threads
    long long trocas = 0;    // voluntary + involuntary context switches of all threads
};

Amostra amostrar(pid_t pid) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    Amostra a;
    const std::string stat = lerTudo(proc / "stat");
    std::istringstream campos(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> v;
    for (std::string c; campos >> c;) v.push_back(c);
    conferir(v.size() > 13, "o /proc/<pid>/stat do programa foi lido");
    // Fields 14 and 15 (utime, stime); the split starts at field 3.
    a.cpuSegundos = static_cast<double>(std::stoll(v[11]) + std::stoll(v[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code e;
    for (const auto& tarefa : fs::directory_iterator(proc / "task", e)) {
        const std::string s = lerTudo(tarefa.path() / "status");
        a.trocas += campo(s, "voluntary_ctxt_switches").value_or(0) + campo(s, "nonvoluntary_ctxt_switches").value_or(0);
    }
    return a;
}

long long residenteKb(pid_t pid) {
    return campo(lerTudo(fs::path("/proc") / std::to_string(pid) / "status"), "VmRSS").value_or(0);
}

std::chrono::seconds janelaDeRepouso() {
    const char* s = std::getenv("ZENTRIVO_REPOUSO_S");
    const long n = s ? std::atol(s) : 0;
    return std::chrono::seconds(n > 0 ? n : 20);
}

// What the summary compares, per program.
struct Figuras {
    double inicioMs = 0;
    double residenteMiB = 0;
    double cpuPorCento = 0;
    double despertaresPorSegundo = 0;
};
std::map<std::string, Figuras> figuras;

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The programs' starts interleaved, in a rotating order, so that a change of the machine's load
// during the run weighs on all of them alike. The time of an iteration is the application's;
// the summary compares the medians.
void Inicio(benchmark::State& estado) {
    const std::vector<const Programa*> todos{&nu, &nuComBibliotecas, &real, &comNucleo};
    // One home per program for every launch, made by a first launch that is not timed: the
    // later ones start as a person's usual start does, with the data folder there and the
    // files cached.
    std::map<std::string, std::unique_ptr<Casa>> casas;
    for (const Programa* p : todos) {
        casas[p->nome] = std::make_unique<Casa>();
        Lancado primeiro(*p, *casas[p->nome]);
        conferir(tela().esperarJanela(primeiro.pid(), Tempo::now() + std::chrono::seconds(60)).has_value(),
                 "a janela do programa foi mapeada");
        // Only a core opens the history store, and nothing at the start loads the network
        // library (the first request does).
        const bool historico = fs::exists(casas[p->nome]->dados() / "Velquora Zentrivo" / "historico.sqlite");
        conferir(historico == (p == &comNucleo), "o núcleo foi montado só no programa com núcleo");
        const bool rede = lerTudo(fs::path("/proc") / std::to_string(primeiro.pid()) / "maps").find("libcurl") != std::string::npos;
        conferir(rede == (p == &nuComBibliotecas), "a biblioteca de rede não abriu no início");
    }
    std::map<std::string, std::vector<double>> tempos;
    std::size_t vez = 0;
    for (auto _ : estado) {
        for (std::size_t i = 0; i < todos.size(); ++i) {
            const Programa& p = *todos[(vez + i) % todos.size()];
            const auto t0 = Tempo::now();
            Lancado programa(p, *casas[p.nome]);
            const auto visto = tela().esperarJanela(programa.pid(), t0 + std::chrono::seconds(60));
            const double s = visto ? std::chrono::duration<double>(*visto - t0).count() : 60.0;
            if (&p == &real) estado.SetIterationTime(s);
            conferir(visto.has_value(), "a janela do programa foi mapeada");
            tempos[p.nome].push_back(s * 1000.0);
        }
        ++vez;
    }
    for (const Programa* p : todos) {
        figuras[p->nome].inicioMs = mediana(tempos[p->nome]);
        estado.counters[std::string(p->nome) + "_ms"] = figuras[p->nome].inicioMs;
    }
}

void Repouso(benchmark::State& estado, const Programa& p) {
    const auto janela = janelaDeRepouso();
    for (auto _ : estado) {
        Casa casa;
        Lancado programa(p, casa);
        conferir(tela().esperarJanela(programa.pid(), Tempo::now() + std::chrono::seconds(60)).has_value(),
                 "a janela do programa foi mapeada");
        // What the start left running settles first.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double residente = static_cast<double>(residenteKb(programa.pid())) / 1024.0;
        const Amostra antes = amostrar(programa.pid());
        // The counters are read: the start itself switched and spent CPU.
        conferir(antes.trocas > 0 && antes.cpuSegundos > 0 && residente > 0, "os contadores do programa foram lidos");
        std::this_thread::sleep_for(janela);
        const Amostra depois = amostrar(programa.pid());
        estado.SetIterationTime(static_cast<double>(janela.count()));
        conferir(programa.vivo(), "o programa seguiu aberto durante o repouso");
        auto& f = figuras[p.nome];
        f.residenteMiB = residente;
        f.cpuPorCento = 100.0 * (depois.cpuSegundos - antes.cpuSegundos) / static_cast<double>(janela.count());
        f.despertaresPorSegundo = static_cast<double>(depois.trocas - antes.trocas) / static_cast<double>(janela.count());
        estado.counters["residente_MiB"] = f.residenteMiB;
        estado.counters["cpu_porcento"] = f.cpuPorCento;
        estado.counters["despertares_por_s"] = f.despertaresPorSegundo;
    }
}

BENCHMARK(Inicio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(31);
BENCHMARK_CAPTURE(Repouso, nu, nu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Repouso, nu_com_bibliotecas, nuComBibliotecas)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Repouso, real, real)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Repouso, real_com_nucleo, comNucleo)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void resumir(const std::string& qual) {
    if (!figuras.contains("nu") || !figuras.contains(qual)) return;
    const Figuras& n = figuras["nu"];
    const Figuras& r = figuras[qual];
    std::printf("\n%s / nu\n", qual.c_str());
    if (n.inicioMs > 0 && r.inicioMs > 0)
        std::printf("  início até a janela (medianas): %.1f ms / %.1f ms = %.2fx (meta <= 1.5x)\n", r.inicioMs, n.inicioMs,
                    r.inicioMs / n.inicioMs);
    if (n.residenteMiB > 0 && r.residenteMiB > 0)
        std::printf("  memória residente:   %.1f MiB / %.1f MiB = %.2fx (meta <= 1.5x + os dados do núcleo)\n", r.residenteMiB,
                    n.residenteMiB, r.residenteMiB / n.residenteMiB);
    if (n.residenteMiB > 0 && r.residenteMiB > 0) {
        std::printf("  CPU em repouso:      %.3f %% / %.3f %%\n", r.cpuPorCento, n.cpuPorCento);
        std::printf("  despertares:         %.2f/s / %.2f/s (meta < 1/s)\n", r.despertaresPorSegundo, n.despertaresPorSegundo);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    resumir("nu_com_bibliotecas");
    resumir("real");
    resumir("real_com_nucleo");
    return 0;
}

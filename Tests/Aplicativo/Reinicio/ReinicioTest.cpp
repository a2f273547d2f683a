// The real program on the fakes, killed with SIGKILL and started again. A data folder is signed
// in and set up through the core, as the assistant leaves it; a "laboratorio" copy of the
// install tree starts on it, offscreen. Three launches: the first is killed once its beat has
// done real work (the fake Claude Code analysed the card), the second once it is sending that
// run to a Portal that holds the upload open. After each kill the databases and the state file
// must be whole and hold what they held; each next launch takes the lock over. The third, with
// the Portal answering, delivers everything the outbox held at the kill, publishes the stored
// analysis without running the agent again, and ends on SIGTERM with 0 and no process left.
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/ProjetoNosFalsos.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Apoio/SaidaDosAgentes.hpp"
#include "Nucleo/Assistente/Assistente.hpp"
#include "Nucleo/Assistente/RegrasDoAssistente.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Composicao/Composicao.hpp"
#include "Nucleo/Historico/Banco.hpp"
#include "Nucleo/Historico/Valor.hpp"
#include "Nucleo/Maquina/Maquina.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/Descritor.hpp"
#include "Nucleo/Plataforma/RelogioDoSistema.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Ambiente = std::map<std::string, std::string>;

// Polls `condicao` until it holds; false once `prazo` passed.
bool ate(const std::function<bool()>& condicao, std::chrono::seconds prazo = 90s) {
    const auto fim = std::chrono::steady_clock::now() + prazo;
    while (!condicao()) {
        if (std::chrono::steady_clock::now() > fim) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The program started with exactly `ambiente`, standard output and error in `registro`;
// killed when dropped still running.
class Lancado {
public:
    Lancado(const fs::path& programa, const Ambiente& ambiente, fs::path registro) : registro_(std::move(registro)) {
        std::vector<std::string> pares;
        for (const auto& [nome, valor] : ambiente) pares.push_back(nome + "=" + valor);
        std::vector<char*> env;
        for (auto& par : pares) env.push_back(par.data());
        env.push_back(nullptr);
        std::string caminho = programa.string();
        char* argv[] = {caminho.data(), nullptr};
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, registro_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&acoes, STDOUT_FILENO, STDERR_FILENO);
        const int erro = posix_spawn(&pid_, caminho.c_str(), &acoes, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&acoes);
        if (erro != 0) throw std::runtime_error("posix_spawn: " + std::to_string(erro));
        processo_ = Descritor(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    }
    ~Lancado() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Lancado(const Lancado&) = delete;
    Lancado& operator=(const Lancado&) = delete;

    void sinal(int numero) const { ::kill(pid_, numero); }

    // The wait status once the process ended within `prazo`; nothing while it runs.
    std::optional<int> fim(std::chrono::milliseconds prazo) {
        pollfd p{.fd = processo_.fd(), .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, static_cast<int>(prazo.count())) != 1) return std::nullopt;
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        pid_ = -1;
        return status;
    }

    // The end of its log, for a failure's message.
    std::string log() const {
        const auto texto = Arquivos::lerOuNada(registro_).value_or("");
        return "\n--- " + registro_.filename().string() + "\n" + texto.substr(texto.size() > 6000 ? texto.size() - 6000 : 0);
    }

private:
    fs::path registro_;
    pid_t pid_ = -1;
    Descritor processo_;
};

// A copy of the build's install tree whose build settings are `montagem`: the program finds
// them beside its own file, so the program is hard linked (copied across file systems) and the
// rest of the tree is linked.
fs::path arvoreCom(const fs::path& raiz, const json& montagem) {
    const fs::path original = ZENTRIVO_PROGRAMA;
    const fs::path instalacao = original.parent_path().parent_path();
    const auto programa = raiz / "bin" / original.filename();
    fs::create_directories(programa.parent_path());
    std::error_code erro;
    fs::create_hard_link(original, programa, erro);
    if (erro) fs::copy_file(original, programa);
    fs::create_directory_symlink(instalacao / "libexec", raiz / "libexec");
    const auto share = raiz / "share" / "velquora-zentrivo";
    fs::create_directories(share);
    for (const auto& e : fs::directory_iterator(instalacao / "share"))
        if (e.path().filename() != "velquora-zentrivo")
            fs::create_directory_symlink(e.path(), raiz / "share" / e.path().filename());
    for (const auto& e : fs::directory_iterator(instalacao / "share" / "velquora-zentrivo"))
        if (e.path().filename() != "montagem.json") fs::create_symlink(e.path(), share / e.path().filename());
    Arquivos::gravarAtomico(share / "montagem.json", montagem.dump());
    return programa;
}

// One column of every row a query gives, as text.
std::vector<std::string> textos(const fs::path& arquivo, const std::string& comando, const std::string& nome) {
    Banco banco(arquivo);
    std::vector<std::string> r;
    for (const auto& linha : banco.consultar(comando)) r.push_back(coluna(linha, nome).comoTexto().value_or(""));
    return r;
}

std::set<std::string> conjunto(std::vector<std::string> v) { return {v.begin(), v.end()}; }

// The outbox's waiting events: queue id -> the event id its body carries.
std::map<std::string, std::string> aEnviar(const fs::path& historico) {
    Banco banco(historico);
    std::map<std::string, std::string> r;
    for (const auto& linha : banco.consultar("SELECT id, corpo FROM saida WHERE enviado_em IS NULL AND separado IS NULL")) {
        const auto corpo = Json::ler(coluna(linha, "corpo").comoTexto().value_or(""));
        r[coluna(linha, "id").comoTexto().value_or("")] = corpo ? Json::texto(*corpo, "id").value_or("") : "";
    }
    return r;
}

// Whether another open file description holds the lock file.
bool travaTomada(const fs::path& trava) {
    Descritor d(::open(trava.c_str(), O_RDONLY | O_CLOEXEC));
    if (d.fd() < 0) return false;
    if (::flock(d.fd(), LOCK_EX | LOCK_NB) == 0) return false;
    return errno == EWOULDBLOCK;
}

// The processes with an environment entry that begins with `inicio` ("NAME=value"): a launched
// program's descendants, wherever they were reparented.
std::vector<pid_t> processosCom(const std::string& inicio) {
    std::vector<pid_t> r;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const auto nome = e.path().filename().string();
        if (nome.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream arquivo(e.path() / "environ", std::ios::binary);
        for (std::string item; std::getline(arquivo, item, '\0');) {
            if (!item.starts_with(inicio)) continue;
            r.push_back(static_cast<pid_t>(std::stol(nome)));
            break;
        }
    }
    return r;
}

// Ends every process whose mark begins with `marca` when the test ends, whatever the outcome.
struct SemSobras {
    std::string marca;
    ~SemSobras() {
        for (const pid_t pid : processosCom(marca)) ::kill(pid, SIGKILL);
    }
};

std::string comoTexto(std::optional<int> status) {
    if (!status) return "running";
    if (WIFEXITED(*status)) return "exit " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
    return "status " + std::to_string(*status);
}

TEST(ProgramaReal, AKillNineLosesNothingAndTheNextStartTakesTheLockOverAndSendsTheOutbox) {
    ASSERT_NE(std::getenv("ZENTRIVO_CHAVEIRO_DE_TESTE"), nullptr) << "runs inside scripts/com-chaveiro";
    teste::ProjetoNosFalsos projeto;
    auto& portal = projeto.portal;
    teste::PastaTemporaria tmp;
    const auto nome = Maquina::nomeDoSistema();
    portal.maquina({{"credencial", portal.credencial()}, {"nome", nome}, {"validade", "2099-12-31T23:59:59Z"}});
    projeto.jira.tarefa("ABC-1", "Tela de login", "A tela de login aceita e-mail e senha.");

    // Claude Code is the fake agent program: every run an analysis that finds the card ready.
    const auto home = teste::claudeQueAnalisa(tmp, "agentes");

    // The person's session: this keyring, folders of its own, the project's clone address sent
    // to the seeded remote. The set-up and both launches share it.
    Ambiente ambiente;
    for (char** e = environ; *e; ++e) {
        const std::string par = *e;
        if (const auto igual = par.find('='); igual != std::string::npos) ambiente[par.substr(0, igual)] = par.substr(igual + 1);
    }
    const auto casa = tmp / "casa";
    for (const char* pasta : {"dados", "config", "cache", "run"}) Arquivos::garantirPastaPrivada(casa / pasta);
    ambiente["HOME"] = casa.string();
    ambiente["XDG_DATA_HOME"] = (casa / "dados").string();
    ambiente["XDG_CONFIG_HOME"] = (casa / "config").string();
    ambiente["XDG_CACHE_HOME"] = (casa / "cache").string();
    ambiente["XDG_RUNTIME_DIR"] = (casa / "run").string();
    for (const char* nomeGit : {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_NOSYSTEM"})
        ambiente[nomeGit] = projeto.repos.ambiente.at(nomeGit);
    ambiente["QT_QPA_PLATFORM"] = "offscreen";
    ambiente["ASAN_OPTIONS"] = "detect_leaks=0";  // the X, font and D-Bus libraries' own allocations
    // The program's data folder under that XDG_DATA_HOME.
    const auto dados = Arquivos::garantirPastaPrivada(casa / "dados" / "Velquora Zentrivo");
    const auto historico = dados / Historico::arquivo;

    // Signed in and set up as the assistant leaves a machine: the project imported and cloned,
    // Microsoft signed in, Claude Code's one agent saved.
    {
        auto composicao = compor({.pastaDeDados = dados,
                                  .autoridadeDeTeste = portal.autoridadePem(),
                                  .ambiente = ambiente,
                                  .relogio = std::make_shared<teste::RelogioDeTeste>(RelogioDoSistema().agora())});
        const auto montagem = MontagemDoApp::deInfo(projeto.info());
        ASSERT_TRUE(montagem.has_value());
        AjustesDaMaquina a{.montagem = *montagem,
                           .nome = nome,
                           .pasta = dados,
                           .repositorios = dados / "repositorios",
                           .prompts = std::nullopt,
                           .ambiente = AmbienteDosAgentes{.auxiliares = ZENTRIVO_LIBEXEC_DIR, .home = home},
                           .executar = nullptr,
                           .atualizar = nullptr};
        projeto.apontar(a);
        const auto maquina = Maquina::criar(composicao, std::move(a));
        ASSERT_EQ(projeto.entrar(*maquina->sessao()), ResultadoDaEntrada::entrou("Ana Souza"));
        const auto assistente = assistenteDaMaquina(*maquina);
        assistente->importar("ABC", {});
        projeto.microsoft.polls({"ok"});
        assistente->aguardarMicrosoft(assistente->pedirCodigoDaMicrosoft({}), {});
        assistente->concluir(RegrasDoAssistente::paraGravar(EstadoDoCiclo::padrao, {Ferramenta::claude}));
        ASSERT_EQ(maquina->preparar(), std::nullopt);
        maquina->encerrar();
    }

    // A "laboratorio" build pointed at these fakes.
    const auto autoridade = tmp.escrever("autoridade.pem", portal.autoridadePem());
    const auto teams = projeto.microsoft.ajustes();
    const auto laboratorio = tmp.escrever("laboratorio.json", json{{"autoridade", autoridade.string()},
                                                                   {"jira", projeto.jira.ajustes().central},
                                                                   {"identidade", teams.identidade},
                                                                   {"graph", teams.graph},
                                                                   {"paginaDeLogin", teams.paginaDeLogin},
                                                                   {"pastaPessoal", home.string()}}
                                                                  .dump());
    auto montagem = projeto.info();
    montagem["Laboratorio"] = laboratorio.string();
    const auto programa = arvoreCom(tmp / "arvore", montagem);

    // Each launch's descendants carry its mark in their environment: this test's, then the count.
    const std::string nomeDaMarca = "ZENTRIVO_TESTE_DO_REINICIO";
    const std::string marca = nomeDaMarca + "=" + std::to_string(::getpid()) + "-";
    const SemSobras semSobras{marca};
    int vezes = 0;
    const auto lancar = [&] {
        auto a = ambiente;
        a[nomeDaMarca] = marca.substr(nomeDaMarca.size() + 1) + std::to_string(++vezes);
        return std::make_unique<Lancado>(programa, a, tmp / ("lancamento-" + std::to_string(vezes) + ".log"));
    };
    const auto execucoes = [&] { return conjunto(textos(historico, "SELECT id FROM execucoes", "id")); };
    const auto fila = [&] { return conjunto(textos(historico, "SELECT id FROM saida", "id")); };
    const auto temAnalise = [&] { return EstadoDoCiclo(dados).card("ABC-1").analise.has_value(); };
    const auto contido = [](const std::set<std::string>& parte, const std::set<std::string>& todo) {
        return std::includes(todo.begin(), todo.end(), parte.begin(), parte.end());
    };
    // SIGKILL, then what the launch left must be whole and hold what it held: the databases pass
    // SQLite's check, the state file reads strictly and keeps the analysis and the saved agents,
    // no run and no outbox row went missing.
    const auto matar = [&](Lancado& lancado) {
        const auto execucoesAntes = execucoes();
        const auto filaAntes = fila();
        lancado.sinal(SIGKILL);
        const auto morte = lancado.fim(30s);
        ASSERT_TRUE(morte && WIFSIGNALED(*morte) && WTERMSIG(*morte) == SIGKILL) << comoTexto(morte) << lancado.log();
        for (const auto& e : fs::directory_iterator(dados)) {
            if (e.path().extension() != ".sqlite") continue;
            EXPECT_EQ(textos(e.path(), "PRAGMA integrity_check", "integrity_check"), std::vector<std::string>{"ok"}) << e.path();
        }
        const auto estado = Json::lerEstrito(Arquivos::lerExigido(dados / EstadoDoCiclo::arquivo, "sem o arquivo de estado"));
        EXPECT_TRUE(estado.is_object());
        EXPECT_TRUE(temAnalise());
        EXPECT_EQ(EstadoDoCiclo(dados).agentes(), (AgentesConfig{.grok = 0, .claude = 1, .codex = 0}));
        EXPECT_TRUE(contido(execucoesAntes, execucoes()));
        EXPECT_TRUE(contido(filaAntes, fila()));
    };
    const std::string rotaDosEventos = std::string(teste::PortalFalso::baseDaIntegracao) + "/eventos";
    const auto trava = dados / "aplicativo.trava";

    // 1. The beat does real work: the fake Claude Code analyses the card, the run is recorded and
    // the analysis is in the state file. Killed there.
    portal.segurarEventos(true);
    auto primeiro = lancar();
    ASSERT_TRUE(ate([&] { return !execucoes().empty() && temAnalise(); })) << primeiro->log();
    const auto execucoesDoPrimeiro = execucoes();
    matar(*primeiro);
    ASSERT_FALSE(HasFatalFailure());

    // 2. The next launch takes the lock over, copies the recorded run into the outbox and sends
    // it; killed while the Portal holds that upload open.
    auto segundo = lancar();
    ASSERT_TRUE(ate([&] {
        return travaTomada(trava) && !aEnviar(historico).empty() && portal.servidor().contagem("POST", rotaDosEventos) > 0;
    })) << segundo->log();
    matar(*segundo);
    ASSERT_FALSE(HasFatalFailure());
    const auto noKill = aEnviar(historico);

    // 3. With the Portal answering again, the next launch takes the lock over and delivers every
    // event that waited at the kill, the first launch's run among them; SIGTERM ends it with 0.
    portal.segurarEventos(false);
    portal.servidor().liberar();
    const auto pedidosAntes = portal.servidor().pedidos().size();
    auto terceiro = lancar();
    ASSERT_TRUE(ate([&] { return travaTomada(trava); })) << terceiro->log();
    ASSERT_TRUE(ate([&] {
        const auto esperando = aEnviar(historico);
        return std::none_of(noKill.begin(), noKill.end(), [&](const auto& e) { return esperando.contains(e.first); });
    })) << terceiro->log();
    std::set<std::string> recebidos, execucoesRecebidas;
    const auto pedidos = portal.servidor().pedidos();
    for (std::size_t i = pedidosAntes; i < pedidos.size(); ++i) {
        if (pedidos[i].caminho != rotaDosEventos) continue;
        const auto corpo = Json::ler(pedidos[i].corpo);
        const auto* eventos = corpo ? Json::lista(*corpo, "eventos") : nullptr;
        ASSERT_NE(eventos, nullptr) << pedidos[i].corpo;
        for (const auto& evento : *eventos) {
            recebidos.insert(Json::texto(evento, "id").value_or(""));
            if (Json::texto(evento, "tipo") == "execucao")
                execucoesRecebidas.insert(Json::texto(evento, "execucao_id").value_or(""));
        }
    }
    for (const auto& [linha, id] : noKill) EXPECT_TRUE(recebidos.contains(id)) << linha;
    EXPECT_TRUE(contido(execucoesDoPrimeiro, execucoesRecebidas));

    // The analysis the first launch stored reaches the card (whichever launch got to publish it)
    // and the agent never ran again.
    ASSERT_TRUE(ate([&] { return projeto.jira.status("ABC-1") == teste::ProjetoNosFalsos::statuses().at(2); }))
        << terceiro->log();
    EXPECT_EQ(execucoes(), execucoesDoPrimeiro);

    terceiro->sinal(SIGTERM);
    const auto fim = terceiro->fim(30s);
    EXPECT_TRUE(fim && WIFEXITED(*fim) && WEXITSTATUS(*fim) == 0) << comoTexto(fim) << terceiro->log();
    EXPECT_FALSE(travaTomada(trava));
    EXPECT_EQ(processosCom(marca + "3"), std::vector<pid_t>{});
}

}  // namespace
}  // namespace zentrivo

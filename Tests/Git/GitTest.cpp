#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "Apoio/Filho.hpp"
#include "Apoio/Repositorios.hpp"
#include "Apoio/Parada.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Agentes/AmbienteDosAgentes.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/Processo.hpp"

namespace zentrivo::teste {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stands in for git: records its arguments and environment beside itself, prints the
// stored password on both outputs and behaves as MODO says.
const char* const kGitFalso = R"(#!/bin/sh
d="${0%/*}"
if [ "$MODO" != trava ]; then
: > "$d/argv"
  for a in "$@"; do printf '%s\n' "$a" >> "$d/argv"; done
  /usr/bin/env > "$d/env"
fi
case "$MODO" in
  pendurar) /bin/sleep 600 & wait ;;
  segurar) printf x > "$d/comecou"; read r < "$d/continuar" ;;
  trava)
    if ! mkdir "$d/marca" 2>/dev/null; then echo sobreposto >> "$d/log"; fi
    i=0; while [ $i -lt 3000 ]; do i=$((i+1)); done
    echo "$$" >> "$d/log"
    rmdir "$d/marca" ;;
esac
printf 'ana s3nh@ ok\n\n'
printf 'fatal: https://ana:s3nh@@bitbucket.org/equipe/app.git recusou s3nh@\n' >&2
exit "${SAIDA:-0}"
)";

std::vector<std::string> linhas(const fs::path& arquivo) {
    std::ifstream f(arquivo);
    std::vector<std::string> r;
    for (std::string l; std::getline(f, l);) r.push_back(l);
    return r;
}

std::map<std::string, std::string> ambienteGravado(const fs::path& arquivo) {
    std::map<std::string, std::string> r;
    for (const auto& l : linhas(arquivo)) {
        auto i = l.find('=');
        if (i != std::string::npos) r[l.substr(0, i)] = l.substr(i + 1);
    }
    return r;
}

class GitDriverTest : public ::testing::Test {
protected:
    // A fake git in a folder named "Helpers", with the credential helper beside it.
    // `extra` adds to (or replaces in) the application's environment.
    Git driver(std::shared_ptr<Cofre> cofre, std::string pasta = "Helpers", const Git::Ambiente& extra = {},
               std::optional<fs::path> trava = std::nullopt) {
        auto git = escreverPrograma(tmp, pasta + "/git", kGitFalso);
        Git::Ambiente origem = extra;
        origem.insert({{"PATH", "/usr/bin:/bin"}, {"HOME", tmp.caminho().string()}});
        return Git(git, tmp / "repo", tmp.caminho(), "origin", "main", std::move(cofre),
                   AjustesDoGit{
                       .pedirCredencial = pasta == "Helpers" ? std::optional<fs::path>(tmp / "Helpers" / "trelvask")
                                                             : std::nullopt,
                       .origem = std::move(origem),
                       .trava = trava.value_or(tmp / "git.lock"),
                   });
    }
    fs::path registro(const std::string& nome, const std::string& pasta = "Helpers") { return tmp / pasta / nome; }

    PastaTemporaria tmp;
};

TEST_F(GitDriverTest, OnlyNetworkCommandsGetTheCredentialHandOff) {
    auto g = driver(cofreCom("ana\ns3nh@"));
    const std::vector<std::string> rede[] = {{"clone", "x"}, {"fetch", "--prune", "origin"}, {"push"}, {"pull"},
                                             {"ls-remote", "origin"}};
    for (const auto& args : rede) {
        SCOPED_TRACE(args.front());
        g.git(args, tmp.caminho());
        std::vector<std::string> esperado = {"-c", "credential.helper="};
        esperado.insert(esperado.end(), args.begin(), args.end());
        EXPECT_EQ(linhas(registro("argv")), esperado);
        auto env = ambienteGravado(registro("env"));
        EXPECT_EQ(env["GIT_ASKPASS"], (tmp / "Helpers" / "trelvask").string());
        EXPECT_EQ(env["ZTV_BITBUCKET_USUARIO"], "ana");
        EXPECT_EQ(env["ZTV_BITBUCKET_SENHA"], "s3nh@");
    }
    const std::vector<std::string> locais[] = {{"status", "--porcelain"}, {"--no-pager", "fetch"}, {}};
    for (const auto& args : locais) {
        SCOPED_TRACE(args.empty() ? "(none)" : args.front());
        g.git(args, tmp.caminho());
        EXPECT_EQ(linhas(registro("argv")), args);
        auto env = ambienteGravado(registro("env"));
        for (const char* nome : {"GIT_ASKPASS", "ZTV_BITBUCKET_USUARIO", "ZTV_BITBUCKET_SENHA"}) {
            EXPECT_EQ(env.count(nome), 0u) << nome;
        }
    }
}

TEST_F(GitDriverTest, AStoredValueThatIsNotACredentialIsNotHandedOver) {
    for (const std::string valor : {"ana", "ana\n", "\ns3nh@", "ana\ns3nh@\nmais", ""}) {
        SCOPED_TRACE(valor);
        auto g = driver(cofreCom(valor));
        g.git({"fetch", "origin"}, tmp.caminho());
        EXPECT_EQ(linhas(registro("argv")), (std::vector<std::string>{"fetch", "origin"}));
        EXPECT_EQ(ambienteGravado(registro("env")).count("ZTV_BITBUCKET_SENHA"), 0u);
    }
}

TEST_F(GitDriverTest, MissingCredentialHelperFailsBeforeGitStartsOnlyWhenACredentialIsStored) {
    auto g = driver(cofreCom("ana\ns3nh@"), "bin");
    ASSERT_EQ(g.pedirCredencial(), std::nullopt);
    try {
        g.git({"push", "origin", "main"}, tmp.caminho());
        FAIL() << "sem erro";
    } catch (const ErroGit& e) {
        EXPECT_EQ(e.description(), "git push origin main: falta o trelvask ao lado do git embutido");
    }
    EXPECT_FALSE(fs::exists(registro("argv", "bin")));

    // No store: the push runs without a credential.
    auto semCofre = driver(nullptr, "bin");
    EXPECT_EQ(semCofre.git({"push", "origin", "main"}, tmp.caminho()), "ana s3nh@ ok");
    EXPECT_EQ(linhas(registro("argv", "bin")), (std::vector<std::string>{"push", "origin", "main"}));

    // The helper beside git is found when none is given.
    escreverPrograma(tmp, "bin/trelvask", "#!/bin/sh\nexit 1\n");
    EXPECT_EQ(driver(nullptr, "bin").pedirCredencial(), tmp / "bin" / "trelvask");
}

TEST_F(GitDriverTest, PasswordIsMaskedInOutputAndErrorsAndAddressesLoseTheirUserInformation) {
    auto g = driver(cofreCom("ana\ns3nh@"));
    EXPECT_EQ(g.git({"fetch", "origin"}, tmp.caminho()), "ana *** ok");

    g = driver(cofreCom("ana\ns3nh@"), "Helpers", {{"SAIDA", "1"}});
    try {
        g.git({"fetch", "https://ana:s3nh@@bitbucket.org/equipe/app.git"}, tmp.caminho());
        FAIL() << "sem erro";
    } catch (const ErroGit& e) {
        EXPECT_EQ(e.description(), "git fetch https://bitbucket.org/equipe/app.git: "
                                   "fatal: https://bitbucket.org/equipe/app.git recusou ***");
    }
    // Without verification a failing command still gives its output.
    EXPECT_EQ(g.git({"fetch", "origin"}, tmp.caminho(), false), "ana *** ok");
    // The password is known only to network commands; other sentences still drop user info.
    try {
        g.git({"status"}, tmp.caminho());
        FAIL() << "sem erro";
    } catch (const ErroGit& e) {
        EXPECT_EQ(e.description(), "git status: fatal: https://bitbucket.org/equipe/app.git recusou s3nh@");
    }
}

TEST_F(GitDriverTest, EnvironmentReplacesPromptsAndAskpassAndKeepsGitsOwnPaths) {
    // Even a git installation beside the program does not redirect git's helper programs:
    // the system git must keep its own (the https transport lives there).
    escreverPrograma(tmp, "Helpers/git-upload-pack", "#!/bin/sh\n");
    fs::create_directories(tmp / "share" / "git-core" / "templates");
    const std::map<std::string, std::string> herdado = {
        {"GIT_TERMINAL_PROMPT", "1"},           {"GIT_SSH_COMMAND", "ssh -o BatchMode=no"},
        {"GIT_ASKPASS", "/usr/bin/ksshaskpass"}, {"SSH_ASKPASS", "/usr/lib/ssh/x11-ssh-askpass"},
        {"SSH_ASKPASS_REQUIRE", "force"},        {"GIT_EXEC_PATH", "/herdado"},
        {"LANG", "pt_BR.UTF-8"}};

    auto g = driver(cofreCom("ana\ns3nh@"), "Helpers", herdado);
    g.git({"status"}, tmp.caminho());
    auto env = ambienteGravado(registro("env"));
    EXPECT_EQ(env["GIT_TERMINAL_PROMPT"], "0");
    EXPECT_EQ(env["GIT_SSH_COMMAND"], "ssh -o BatchMode=yes -o ConnectTimeout=20");
    EXPECT_EQ(env["GIT_EXEC_PATH"], "/herdado");
    EXPECT_EQ(env.count("GIT_TEMPLATE_DIR"), 0u);
    EXPECT_EQ(env["LANG"], "pt_BR.UTF-8");
    for (const char* nome : {"GIT_ASKPASS", "SSH_ASKPASS", "SSH_ASKPASS_REQUIRE"}) EXPECT_EQ(env.count(nome), 0u) << nome;

    g.git({"fetch"}, tmp.caminho());
    EXPECT_EQ(ambienteGravado(registro("env"))["GIT_ASKPASS"], (tmp / "Helpers" / "trelvask").string());
}

TEST_F(GitDriverTest, CommandPastItsLimitIsKilledWithItsGroupEvenWithoutVerification) {
    auto g = driver(nullptr, "Helpers", {{"MODO", "pendurar"}});
    try {
        g.git({"status"}, tmp.caminho(), false, 300ms);
        FAIL() << "sem erro";
    } catch (const ErroGit& e) {
        EXPECT_EQ(e.description(), "git status: passou de 0.3 seconds sem terminar");
    }
    // The lock was released: the next command runs.
    g = driver(nullptr);
    EXPECT_EQ(g.git({"status"}, tmp.caminho()), "ana s3nh@ ok");
}

TEST_F(GitDriverTest, LockThatCannotBeOpenedGivesTheSentenceAndAFailedStartPassesThrough) {
    auto g = driver(nullptr, "Helpers", {}, tmp / "nao-existe" / "git.lock");
    try {
        g.git({"status"}, tmp.caminho());
        FAIL() << "sem erro";
    } catch (const ErroGit& e) {
        EXPECT_EQ(e, ErroGit("trava do git não abriu"));
    }
    EXPECT_FALSE(fs::exists(registro("argv")));

    // A git that cannot be started: the platform's error as it is, and the lock is free again.
    Git semGit(tmp / "nao-existe" / "git", tmp / "repo", tmp.caminho(), "origin", "main", nullptr,
               AjustesDoGit{.trava = tmp / "git.lock"});
    EXPECT_THROW(semGit.git({"status"}, tmp.caminho()), ErroDoProcesso);
    g = driver(nullptr);
    EXPECT_EQ(g.git({"status"}, tmp.caminho()), "ana s3nh@ ok");
}

TEST_F(GitDriverTest, DefaultLockIsInThePerUserTemporaryFolder) {
    EXPECT_EQ(Git::trava().filename(), "velquora-ztv-git.lock");
    EXPECT_EQ(Git::trava().parent_path(), Arquivos::pastaTemporaria());
    auto g = driver(nullptr, "Helpers", {}, fs::path());
    EXPECT_EQ(g.git({"status"}, tmp.caminho()), "ana s3nh@ ok");
    EXPECT_TRUE(fs::is_regular_file(Git::trava()));
}

TEST_F(GitDriverTest, EightThreadsNeverRunGitAtTheSameTime) {
    auto g = driver(nullptr, "Helpers", {{"MODO", "trava"}});
    std::vector<std::future<void>> fios;
    for (int t = 0; t < 8; ++t) {
        fios.push_back(std::async(std::launch::async, [g] {
            for (int i = 0; i < 5; ++i) g.git({"status"}, g.pastas());
        }));
    }
    for (auto& f : fios) EXPECT_NO_THROW(f.get());
    auto log = linhas(registro("log"));
    EXPECT_EQ(log.size(), 40u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "sobreposto"), 0);
}

TEST_F(GitDriverTest, TwoProcessesNeverRunGitAtTheSameTime) {
    auto git = escreverPrograma(tmp, "Helpers/git", kGitFalso);
    const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"MODO", "trava"}};
    auto rodar = [&] {
        return rodarFilho({ZENTRIVO_AJUDANTE_GIT, git.string(), (tmp / "git.lock").string(), "4", "5"}, env);
    };
    auto a = std::async(std::launch::async, rodar);
    auto b = std::async(std::launch::async, rodar);
    auto ra = a.get(), rb = b.get();
    EXPECT_EQ(ra.status, 0) << ra.erro;
    EXPECT_EQ(rb.status, 0) << rb.erro;
    auto log = linhas(registro("log"));
    EXPECT_EQ(log.size(), 40u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "sobreposto"), 0);
}

// Runs a blocking FIFO open in a thread and waits for it with a deadline; on a time-out
// opens the other side so that the thread ends, and reports the failure.
bool abrirFifo(const fs::path& fifo, int modo) {
    auto pronto = std::async(std::launch::async, [&] {
        int fd = ::open(fifo.c_str(), modo | O_CLOEXEC);
        if (fd >= 0) {
            char c = 'x';
            if (modo == O_WRONLY) (void)!::write(fd, &c, 1);
            else (void)!::read(fd, &c, 1);
            ::close(fd);
        }
        return fd >= 0;
    });
    if (pronto.wait_for(60s) == std::future_status::ready) return pronto.get();
    int fd = ::open(fifo.c_str(), (modo == O_WRONLY ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    pronto.wait();
    return false;
}

TEST_F(GitDriverTest, StopEndsTheCommandAndItsGroupAtOnceAndFreesTheLock) {
    AvisoDoFilho aviso(tmp / "aviso");
    auto roteiro = tmp.escrever("roteiro", "neto grupo ambos\navisar " + aviso.caminho().string() + "\nesperar\n");
    auto git = escreverPrograma(tmp, "parado/git",
                                "#!/bin/sh\nexec '" + std::string(ZENTRIVO_AGENTE_FALSO) + "' --roteiro '" +
                                    roteiro.string() + "' \"$@\"\n");
    auto r = pararQuandoAvisar(aviso, [&](std::stop_token parar) {
        Git g(git, tmp / "repo", tmp.caminho(), "origin", "main", nullptr,
              AjustesDoGit{.trava = tmp / "git.lock", .parar = std::move(parar)});
        g.git({"status"}, tmp.caminho(), false);
    });
    ASSERT_TRUE(r.grupo);
    EXPECT_TRUE(r.aTempo);
    EXPECT_TRUE(grupoTerminou(*r.grupo, 10s));
    EXPECT_EQ(teste::fraseDe<ErroGit>(r.erro), "git status: interrompido");
    EXPECT_EQ(driver(nullptr).git({"status"}, tmp.caminho()), "ana s3nh@ ok");
}

TEST_F(GitDriverTest, StopEndsAWaitForTheLockHeldElsewhere) {
    int fd = ::open((tmp / "git.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto relogio = std::make_shared<RelogioDeTeste>();
    std::stop_source parada;
    int esperas = 0;
    relogio->aoEsperar([&](std::chrono::milliseconds) {
        if (++esperas == 3) parada.request_stop();
    });
    auto git = escreverPrograma(tmp, "Helpers/git", kGitFalso);
    Git g(git, tmp / "repo", tmp.caminho(), "origin", "main", nullptr,
          AjustesDoGit{.trava = tmp / "git.lock", .parar = parada.get_token(), .relogio = relogio});
    try {
        g.git({"status"}, tmp.caminho());
        ADD_FAILURE() << "sem erro";
    } catch (const ErroGit& e) {
        EXPECT_EQ(e.description(), "git status: interrompido");
    }
    EXPECT_EQ(esperas, 3);
    EXPECT_FALSE(fs::exists(registro("argv")));  // git never ran
    ::close(fd);
}

TEST_F(GitDriverTest, ProgramStartedWhileGitRunsDoesNotKeepTheLock) {
    auto g = driver(nullptr);
    for (const char* nome : {"comecou", "continuar", "agente-comecou", "agente-fim"}) {
        ASSERT_EQ(::mkfifo((tmp / "Helpers" / nome).c_str(), 0600), 0);
    }
    auto segurando = driver(nullptr, "Helpers", {{"MODO", "segurar"}});
    auto primeiro = std::async(std::launch::async, [&] { return segurando.git({"status"}, tmp.caminho()); });
    ASSERT_TRUE(abrirFifo(registro("comecou"), O_RDONLY));

    // A long agent run starts while git holds the lock, through a spawn that closes nothing.
    auto agente = std::async(std::launch::async, [&] {
        return rodarFilho({"/bin/sh", "-c", "printf x > \"$1\"; cat \"$2\" > /dev/null", "agente",
                           registro("agente-comecou").string(), registro("agente-fim").string()},
                          {});
    });
    ASSERT_TRUE(abrirFifo(registro("agente-comecou"), O_RDONLY));
    ASSERT_TRUE(abrirFifo(registro("continuar"), O_WRONLY));
    EXPECT_EQ(primeiro.get(), "ana s3nh@ ok");

    auto segundo = std::async(std::launch::async, [&] { return g.git({"status"}, tmp.caminho()); });
    bool terminou = segundo.wait_for(60s) == std::future_status::ready;
    EXPECT_TRUE(terminou) << "git waited for the agent run";
    EXPECT_TRUE(abrirFifo(registro("agente-fim"), O_WRONLY));
    EXPECT_EQ(agente.get().status, 0);
    EXPECT_EQ(segundo.get(), "ana s3nh@ ok");
}

TEST(GitCredencial, RealHelperAnswersGitThroughTheDriverOnlyForTheCloudHost) {
    PastaTemporaria tmp;
    // git's own credential fill, started the way the driver starts a network command.
    auto git = escreverPrograma(tmp, "wrap/git",
                                "#!/bin/sh\n[ \"$3\" = fetch ] || exit 9\n"
                                "printf 'protocol=https\\nhost=%s\\n\\n' \"$HOST\" | "
                                "exec /usr/bin/git \"$1\" \"$2\" credential fill\n");
    // A helper of the user's own that would answer with other values: the driver empties
    // git's helper list for the command.
    tmp.escrever("gitconfig", "[credential]\n\thelper = store\n");
    tmp.escrever(".git-credentials", "https://outra:errada@bitbucket.org\n");
    Git::Ambiente origem = {{"PATH", "/usr/bin:/bin"},
                            {"HOME", tmp.caminho().string()},
                            {"GIT_CONFIG_GLOBAL", (tmp / "gitconfig").string()},
                            {"GIT_CONFIG_NOSYSTEM", "1"},
                            {"LANG", "C"},
                            {"HOST", "bitbucket.org"}};
    auto comHost = [&](const std::string& host) {
        origem["HOST"] = host;
        return Git(git, tmp / "repo", tmp.caminho(), "origin", "main", cofreCom("ana\ns3nh@"),
                   AjustesDoGit{.pedirCredencial = fs::path(ZENTRIVO_TRELVASK), .origem = origem, .trava = tmp / "git.lock"});
    };
    Git g = comHost("bitbucket.org");

    EXPECT_EQ(g.git({"fetch"}, tmp.caminho()), "protocol=https\nhost=bitbucket.org\nusername=ana\npassword=***");

    g = comHost("evil.test");
    try {
        g.git({"fetch"}, tmp.caminho());
        FAIL() << "sem erro";
    } catch (const ErroGit& e) {
        EXPECT_EQ(e.description().rfind("git fetch: ", 0), 0u) << e.description();
        EXPECT_NE(e.description().find("terminal prompts disabled"), std::string::npos) << e.description();
    }
}

TEST(GitAmbiente, AgentsGitDriverTakesTheCredentialHelperFromTheHelpersFolder) {
    PastaTemporaria tmp;
    AmbienteDosAgentes semGit{.auxiliares = tmp / "libexec", .home = tmp.caminho(), .programaDoGit = tmp / "nao-existe"};
    EXPECT_FALSE(Git::comAmbiente({semGit.git(), semGit.auxiliares}, tmp / "repo", tmp.caminho(), "origin", "main").has_value());

    AmbienteDosAgentes ambiente{.auxiliares = tmp / "libexec", .home = tmp.caminho()};
    auto g = Git::comAmbiente({ambiente.git(), ambiente.auxiliares}, tmp / "repo", tmp.caminho(), "origin", "main");
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->programa(), ambiente.programaDoGit);
    EXPECT_EQ(g->pedirCredencial(), std::nullopt);

    escreverPrograma(tmp, "libexec/trelvask", "#!/bin/sh\nexit 1\n");
    EXPECT_EQ(Git::comAmbiente({ambiente.git(), ambiente.auxiliares}, tmp / "repo", tmp.caminho(), "origin", "main")->pedirCredencial(),
              tmp / "libexec" / "trelvask");
    EXPECT_EQ(Git::comAmbiente({ambiente.git(), ambiente.auxiliares}, tmp / "repo", tmp.caminho(), "origin", "main", nullptr,
                               AjustesDoGit{.pedirCredencial = tmp / "outro"})
                  ->pedirCredencial(),
              tmp / "outro");
    EXPECT_THROW(Git::comAmbiente({ambiente.git(), ambiente.auxiliares}, tmp / "repo", tmp.caminho(), "-x", "main"), ErroGit);
}

}  // namespace
}  // namespace zentrivo::teste

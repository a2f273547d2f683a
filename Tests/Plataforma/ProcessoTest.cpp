/*
 * Runs real child processes to check how the runner reports exit codes and output, passes input
 * and environment, and ends a run early. In the usual path `roteiro` writes a script for a test
 * program and returns a request, the test adjusts it, `rodar` blocks until the run is over, and
 * the returned `Fim` is checked. A run cut short by its time limit sets `parou`, while one ended
 * through its stop token sets `interrompido`. Tests that change signal handling or descriptor 1
 * put them back before they check the run, because that state belongs to the whole process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Apoio/Parada.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Plataforma/Processo.hpp"

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using teste::PastaTemporaria;

// Limit for runs that must reach it: long enough for the script's set-up (a grandchild started
// and reported) even on a loaded machine, since the kill must find that set-up done.
constexpr auto kLimite = 2s;

// A run of the scripted test program; the script goes to a fresh file in `pasta`.
Processo::Pedido roteiro(const PastaTemporaria& pasta, const std::string& script) {
    // Keeps scripts written to the same folder apart. The counter is not atomic, and the parallel
    // test writes its script without this function.
    static int contador = 0;
    auto arquivo = pasta.escrever("roteiro-" + std::to_string(++contador), script);
    return Processo::Pedido{.programa = ZENTRIVO_AGENTE_FALSO, .argumentos = {"--roteiro", arquivo.string()}};
}

// "neto PID" line the test program writes on standard error.
pid_t netoDe(const std::string& erro) {
    // Skips the 5 characters of "neto " and lets stol stop at the first non-digit, so "aviso\nneto
    // 123\n" gives 123. Without such a line the result is -1, which callers must rule out first:
    // kill(-1, ...) would signal every process it may reach.
    auto p = erro.find("neto ");
    return p == std::string::npos ? -1 : static_cast<pid_t>(std::stol(erro.substr(p + 5)));
}

// Whether the process ends within `prazo` (a zombie nobody reaps counts as ended).
bool terminaAte(pid_t pid, std::chrono::milliseconds prazo) {
    // A pidfd works for processes that are not children of this one, such as the grandchildren
    // here, where waitpid would fail. ESRCH means that the pid is already gone; any other error
    // counts as still running.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    // The descriptor becomes readable when the process ends. A `prazo` of 0 ms asks for the state
    // right now, and running out of time gives 0.
    int prontos = ::poll(&p, 1, static_cast<int>(prazo.count()));
    ::close(fd);
    return prontos == 1;
}

bool morto(pid_t pid) { return terminaAte(pid, 10s); }

TEST(Processo, ReportsExitCodesSignalsAndBothOutputsAsWritten) {
    PastaTemporaria pasta;
    struct Caso {
        const char* script;
        // The exit code or, when `porSinal` is set, the signal number: "sinal 15" gives 15.
        int codigo;
        bool porSinal;
        std::string saida, erro;
    };
    // The fourth case sends bytes that are not valid UTF-8, which must come through unchanged. Its
    // "\c" leaves out the final line break, so the output has to end without one.
    const Caso casos[] = {
        {"saida ok\n", 0, false, "ok\n", ""},
        {"erro falhou\nsair 3\n", 3, false, "", "falhou\n"},
        {"sair 255\n", 255, false, "", ""},
        {"saida \\xff\\xfe sem fim\\c\nerro \\xc3\n", 0, false, "\xff\xfe sem fim", "\xc3\n"},
        {"saida antes\nsinal 15\n", 15, true, "antes\n", ""},
        {"sinal 9\n", 9, true, "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.script);
        auto pedido = roteiro(pasta, c.script);
        pedido.tempo = 60s;
        auto fim = Processo::rodar(pedido);
        EXPECT_FALSE(fim.parou);
        EXPECT_EQ(fim.codigo, c.codigo);
        EXPECT_EQ(fim.porSinal, c.porSinal);
        // A death by signal gives the bare number here too, not 128 plus the number as in a shell.
        EXPECT_EQ(fim.status(), std::optional<std::int32_t>(c.codigo));
        EXPECT_EQ(fim.saida, c.saida);
        EXPECT_EQ(fim.erro, c.erro);
    }
}

TEST(Processo, PassesExactlyTheArgumentsFolderAndEnvironmentGiven) {
    PastaTemporaria pasta;
    auto registro = pasta / "registro.json";
    // The explicit length of 9 keeps the NUL byte and the two bytes after it; a plain literal
    // would end at the NUL.
    auto copiado = pasta.escrever("copiado", std::string("bytes \0\xff\n", 9));
    auto pedido = roteiro(pasta, "registrar " + registro.string() + "\ncopiar " + copiado.string() + "\n");
    // A shell in between would drop the empty argument, squeeze the two spaces and expand $HOME.
    pedido.argumentos.insert(pedido.argumentos.end(), {"", "dois  espaços", "$HOME", "--x=1", "ç"});
    pedido.pasta = pasta.caminho();
    // This is the child's whole environment: the expected record lists these three variables and
    // nothing inherited, not even PATH. A value may hold "=", while a name may not.
    pedido.ambiente = {{"A", "1"}, {"VAZIA", ""}, {"COM_IGUAL", "a=b"}};
    auto fim = Processo::rodar(pedido);
    ASSERT_EQ(fim.codigo, 0);
    EXPECT_EQ(fim.saida, std::string("bytes \0\xff\n", 9));
    auto texto = PastaTemporaria::ler(registro);
    // The list starts at the empty argument, so the test program leaves its own "--roteiro" pair
    // out of the record.
    EXPECT_NE(texto.find(R"("argumentos": [
    "",
    "dois  espaços",
    "$HOME",
    "--x=1",
    "ç"
  ])"),
              std::string::npos)
        << texto;
    EXPECT_NE(texto.find(R"("ambiente": {
    "A": "1",
    "COM_IGUAL": "a=b",
    "VAZIA": ""
  })"),
              std::string::npos)
        << texto;
    EXPECT_NE(texto.find("\"pasta\": \"" + pasta.caminho().string() + "\""), std::string::npos) << texto;
}

TEST(Processo, InputIsNullDeviceWhenAbsentAndAPipeOtherwise) {
    PastaTemporaria pasta;
    struct Caso {
        std::optional<std::string> entrada;
        std::string esperado;
    };
    // An absent input and an empty one differ: the first gives the null device, the second a pipe
    // that has to be closed without any data. The script reads its input before it echoes, so a
    // pipe left open would hold the run until the 60 s limit.
    const Caso casos[] = {
        {std::nullopt, "descritores 0=/dev/null 1=pipe 2=pipe\n"},
        {"", "descritores 0=pipe 1=pipe 2=pipe\n"},
        {"abc\n", "descritores 0=pipe 1=pipe 2=pipe\nabc\n"},
    };
    for (const auto& c : casos) {
        auto pedido = roteiro(pasta, "descritores\nler\necoar\n");
        pedido.entrada = c.entrada;
        pedido.tempo = 60s;
        auto fim = Processo::rodar(pedido);
        EXPECT_EQ(fim.codigo, 0);
        EXPECT_EQ(fim.saida, c.esperado);
    }
}

TEST(Processo, LargeInputWhileBothOutputsFillDoesNotDeadlock) {
    PastaTemporaria pasta;
    // The child writes 4 MB on each output before it reads anything, then echoes its input:
    // the run must read both outputs while the input waits.
    std::string entrada;
    // Builds a little over 1 MB of numbered lines, so a lost or swapped block shows up in the
    // comparison.
    for (int i = 0; entrada.size() < (1u << 20); ++i) entrada += "linha " + std::to_string(i) + " \xc3\xa7\n";
    auto pedido = roteiro(pasta, "bytes-saida 4194304\nbytes-erro 4194304\nler\necoar\n");
    pedido.entrada = entrada;
    pedido.tempo = 120s;
    auto fim = Processo::rodar(pedido);
    EXPECT_FALSE(fim.parou);
    EXPECT_EQ(fim.codigo, 0);
    // An assertion and not an expectation, because `substr` below throws when the output is
    // shorter than the 4194304 bytes of filler.
    ASSERT_EQ(fim.saida.size(), 4194304 + entrada.size());
    EXPECT_EQ(fim.saida.substr(4194304), entrada);
    EXPECT_EQ(fim.erro.size(), 4194304u);
}

TEST(Processo, ChildThatIgnoresItsInputEndsNormally) {
    PastaTemporaria pasta;
    // In the second script the child exits without touching its input. The 8 MB can then never be
    // delivered, and the broken pipe must neither count as a failure nor kill the test process
    // through SIGPIPE.
    for (const char* script : {"ignorar\nsaida fim\nsair 4\n", "saida fim\nsair 4\n"}) {
        SCOPED_TRACE(script);
        auto pedido = roteiro(pasta, script);
        pedido.entrada = std::string(8 << 20, 'x');  // far more than a pipe holds
        pedido.tempo = 60s;
        auto fim = Processo::rodar(pedido);
        EXPECT_FALSE(fim.parou);
        EXPECT_EQ(fim.codigo, 4);
        EXPECT_EQ(fim.saida, "fim\n");
    }
}

TEST(Processo, ChildGetsDefaultSignalsEmptyMaskAndOnlyDescriptorsZeroToTwo) {
    PastaTemporaria pasta;
    // What the program itself does (SIGPIPE ignored), plus a blocked signal and a descriptor
    // opened without O_CLOEXEC: none of it may reach the child.
    auto antigo = ::signal(SIGPIPE, SIG_IGN);
    sigset_t usr1, mascaraAntes;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // Blocks the signal for this thread and keeps the old mask, which is put back once the run is
    // over.
    pthread_sigmask(SIG_BLOCK, &usr1, &mascaraAntes);
    int solto = ::open("/dev/null", O_RDONLY);
    // Lower numbers are the ones that the child is meant to have, so a leak of this descriptor
    // could not be told apart there.
    ASSERT_GE(solto, 3);

    auto pedido = roteiro(pasta, "sinais\ndescritores\n");
    pedido.entrada = "";
    auto fim = Processo::rodar(pedido);

    ::close(solto);
    pthread_sigmask(SIG_SETMASK, &mascaraAntes, nullptr);
    ::signal(SIGPIPE, antigo);
    EXPECT_EQ(fim.codigo, 0);
    std::istringstream linhas(fim.saida);
    std::string nome, bloqueados, ignorados, descritores;
    // The output has a name and a mask, twice over, and then the descriptor line; both names are
    // read and dropped.
    linhas >> nome >> bloqueados >> nome >> ignorados;
    // std::ws skips the line break that `>>` left behind; without it getline would return an empty
    // line.
    std::getline(linhas >> std::ws, descritores);
    // The masks are hexadecimal with signal n at bit n - 1. A leaked SIGUSR1 (10) would show here
    // as 200, and an ignored SIGPIPE (13) as 1000 in the second mask.
    EXPECT_EQ(std::stoull(bloqueados, nullptr, 16), 0u) << fim.saida;
    // Signals 1-31 (bits 0-30). glibc's spawn itself leaves its two internal real-time signals
    // (32, 33) ignored; a glibc child installs its own handlers for them at start-up.
    EXPECT_EQ(std::stoull(ignorados, nullptr, 16) & 0x7fffffffu, 0u) << fim.saida;
    EXPECT_EQ(descritores, "descritores 0=pipe 1=pipe 2=pipe");
}

TEST(Processo, NewGroupOnlyWhenAsked) {
    PastaTemporaria pasta;
    for (bool novo : {true, false}) {
        auto pedido = roteiro(pasta, "grupo\n");
        pedido.novoGrupo = novo;
        auto fim = Processo::rodar(pedido);
        std::istringstream linha(fim.saida);
        std::string palavra;
        long pid = 0, pgid = 0;
        linha >> palavra >> pid >> pgid;
        ASSERT_EQ(palavra, "grupo");
        // The leader of a new group has its own pid as group id; otherwise the child stays in the
        // group of the test process.
        if (novo) EXPECT_EQ(pgid, pid);
        else EXPECT_EQ(pgid, static_cast<long>(::getpgrp()));
    }
}

TEST(Processo, ALooseChildLeadsASessionOfItsOwnAndIsNotWaitedFor) {
    // The call returns while the program runs, and 30 s leaves ample time for the checks.
    const pid_t pid = Processo::soltar({.programa = "/bin/sleep", .argumentos = {"30"}, .ambiente = {}});
    ASSERT_GT(pid, 0);
    // A session leader's session id equals its pid. The next check rules out the session of the
    // test itself.
    EXPECT_EQ(::getsid(pid), pid);
    EXPECT_NE(::getsid(pid), ::getsid(0));
    ::kill(pid, SIGKILL);
    int status = 0;
    // The loose process is still a child of this one, so it has to be reaped here or it would stay
    // as a zombie.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    // A program that cannot be started is still reported to the caller, even though nobody waits
    // for a loose child.
    EXPECT_THROW(Processo::soltar({.programa = "/nenhum/programa", .ambiente = {}}), ErroDoProcesso);
}

TEST(Processo, LimitKillsTheChildAndItsGroupKeepingWhatWasWritten) {
    PastaTemporaria pasta;
    // The grandchild stays in the child's group and holds both outputs open, so the run can end
    // promptly only if the kill reaches the whole group.
    auto pedido = roteiro(pasta, "saida antes\nerro aviso\nneto grupo ambos\nesperar\n");
    pedido.novoGrupo = true;
    pedido.tempo = kLimite;
    auto fim = Processo::rodar(pedido);
    EXPECT_TRUE(fim.parou);
    EXPECT_EQ(fim.status(), std::nullopt);
    EXPECT_EQ(fim.saida, "antes\n");
    // Compares just the 6 characters of "aviso\n", because the grandchild's line with its changing
    // pid follows.
    EXPECT_EQ(fim.erro.substr(0, 6), "aviso\n");
    pid_t neto = netoDe(fim.erro);
    ASSERT_GT(neto, 0);
    EXPECT_TRUE(morto(neto));
}

TEST(Processo, LimitWithoutGroupKillsTheChildAlone) {
    PastaTemporaria pasta;
    auto pedido = roteiro(pasta, "esperar\n");
    // No grandchild has to be set up first, so a much shorter limit than kLimite will do.
    pedido.tempo = 100ms;
    auto fim = Processo::rodar(pedido);
    EXPECT_TRUE(fim.parou);
    // `codigo` still tells how the child died, here by the kill itself, although the run counts as
    // cut short.
    EXPECT_EQ(fim.codigo, SIGKILL);
}

TEST(Processo, GrandchildHoldingOutputAfterTheLeaderExitedIsKilledAtTheLimit) {
    PastaTemporaria pasta;
    struct Caso {
        const char* pipes;
        bool parou;  // only a held standard output means the run had not ended
    };
    // In all three cases the leader exits with 3 at once while a grandchild keeps the named
    // outputs open. A held standard output makes the run last until kLimite. With standard error
    // alone the run counts as ended, and yet the grandchild has to be killed.
    for (const Caso c : {Caso{"saida", true}, Caso{"ambos", true}, Caso{"erro", false}}) {
        SCOPED_TRACE(c.pipes);
        auto pedido = roteiro(pasta, std::string("saida lider\nneto grupo ") + c.pipes + "\nsair 3\n");
        pedido.novoGrupo = true;
        pedido.tempo = kLimite;
        auto fim = Processo::rodar(pedido);
        EXPECT_EQ(fim.parou, c.parou);
        // The leader's own exit code is kept even when the limit ended the run.
        EXPECT_EQ(fim.codigo, 3);
        EXPECT_EQ(fim.saida, "lider\n");
        pid_t neto = netoDe(fim.erro);
        ASSERT_GT(neto, 0);
        EXPECT_TRUE(morto(neto));
    }
}

TEST(Processo, GrandchildThatLeftTheGroupCannotHoldTheRunPastTheDrain) {
    PastaTemporaria pasta;
    // The grandchild moves to a session of its own, out of reach of a kill sent to the group, and
    // keeps both outputs open.
    auto pedido = roteiro(pasta, "saida lider\nneto sessao ambos\nsair 0\n");
    pedido.novoGrupo = true;
    pedido.tempo = kLimite;
    // Bounds how long the outputs are still read after the kill; with a pipe held open from
    // outside the group, the end of the output would not come.
    pedido.dreno = 100ms;
    auto fim = Processo::rodar(pedido);
    pid_t neto = netoDe(fim.erro);
    ASSERT_GT(neto, 0);
    // It escaped the group kill and still runs: the drain, not its death, ended the run.
    EXPECT_FALSE(terminaAte(neto, 0ms));
    ::kill(neto, SIGKILL);
    EXPECT_TRUE(fim.parou);
    EXPECT_EQ(fim.saida, "lider\n");
}

TEST(Processo, StartFailuresThrowTheSystemText) {
    PastaTemporaria pasta;
    auto semPermissao = pasta.escrever("sem-permissao", "#!/bin/sh\nexit 0\n");
    // Gets the execute permission below but has neither a "#!" line nor a binary header. The
    // runner has to report that, not hand the file to a shell as execvp does.
    auto semFormato = pasta.escrever("sem-formato", "isto não é um programa\n");
    std::filesystem::permissions(semFormato, std::filesystem::perms::owner_all);
    struct Caso {
        const char* nome;
        Processo::Pedido pedido;
        int numero;
        const char* texto;
    };
    // A missing program and a missing working folder give the same error number. The last two are
    // refused for their content: a NUL would cut the argument short, and the name "A=B" with the
    // value "1" would read back as A holding "B=1".
    const Caso casos[] = {
        {"missing program", {.programa = pasta / "nada"}, ENOENT, "No such file or directory"},
        {"not executable", {.programa = semPermissao}, EACCES, "Permission denied"},
        {"a folder", {.programa = pasta.caminho()}, EACCES, "Permission denied"},
        {"no format", {.programa = semFormato}, ENOEXEC, "Exec format error"},
        {"missing folder", {.programa = "/bin/true", .pasta = pasta / "nada"}, ENOENT, "No such file or directory"},
        {"NUL in an argument", {.programa = "/bin/true", .argumentos = {std::string("a\0b", 3)}}, EINVAL, "Invalid argument"},
        {"= in a name", {.programa = "/bin/true", .ambiente = {{"A=B", "1"}}}, EINVAL, "Invalid argument"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        try {
            Processo::rodar(c.pedido);
            ADD_FAILURE() << "started";
        } catch (const ErroDoProcesso& e) {
            EXPECT_EQ(e.numero, c.numero);
            EXPECT_EQ(e.description(), c.texto);
        }
    }
}

TEST(Processo, UncapturedOutputGoesToTheCallersOwnDescriptors) {
    PastaTemporaria pasta;
    auto arquivo = pasta / "saida.txt";
    int destino = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(destino, 0);
    // Text still buffered here could otherwise be flushed into the file while descriptor 1 points
    // at it.
    std::fflush(stdout);
    // Keeps the real standard output so that it can be put back before the checks, whose messages
    // go there.
    int guardado = ::dup(1);
    ::dup2(destino, 1);
    auto pedido = roteiro(pasta, "saida direto\nsair 2\n");
    pedido.capturar = false;
    auto fim = Processo::rodar(pedido);
    ::dup2(guardado, 1);
    ::close(guardado);
    ::close(destino);
    EXPECT_EQ(fim.codigo, 2);
    EXPECT_EQ(fim.saida, "");
    EXPECT_EQ(PastaTemporaria::ler(arquivo), "direto\n");
}

TEST(Processo, ParallelRunsNeverSeeEachOthersPipes) {
    PastaTemporaria pasta;
    auto script = pasta.escrever("eco", "ler\ndescritores\necoar\n");
    // Runs on two threads at once. Each has its own list of failures and shares just the folder
    // and the finished script, so no lock is needed.
    auto rodar = [&](int fio, std::vector<std::string>& falhas) {
        for (int i = 0; i < 25; ++i) {
            std::string entrada = "fio " + std::to_string(fio) + " vez " + std::to_string(i) + "\n";
            Processo::Pedido pedido{.programa = ZENTRIVO_AGENTE_FALSO,
                                    .argumentos = {"--roteiro", script.string()},
                                    .entrada = entrada,
                                    .tempo = 60s};
            auto fim = Processo::rodar(pedido);
            // The echo proves that the input ended: if the other child had inherited the writing
            // end of this pipe, "ler" would wait for that child too. The descriptor line shows
            // that nothing beyond 0 to 2 came along.
            if (fim.parou || fim.saida != "descritores 0=pipe 1=pipe 2=pipe\n" + entrada) {
                falhas.push_back(fim.saida);
            }
        }
    };
    std::vector<std::string> falhasA, falhasB;
    {
        // Both threads are joined at the end of this block, so the lists are complete when they
        // are read.
        std::jthread a(rodar, 1, std::ref(falhasA));
        std::jthread b(rodar, 2, std::ref(falhasB));
    }
    // The message is built only when the check fails, so `front` is not called on an empty list.
    EXPECT_TRUE(falhasA.empty()) << falhasA.front();
    EXPECT_TRUE(falhasB.empty()) << falhasB.front();
}

TEST(Processo, StopKillsTheRunAtOnceLeavingNoProcessOfItsGroup) {
    PastaTemporaria pasta;
    for (bool novoGrupo : {true, false}) {
        SCOPED_TRACE(novoGrupo);
        teste::AvisoDoFilho aviso(pasta / ("aviso-" + std::to_string(novoGrupo)));
        // "avisar" comes after the output and the grandchild, so by the time of the stop there is
        // something to keep and something to kill.
        auto pedido = roteiro(pasta, "saida antes\n" + std::string(novoGrupo ? "neto grupo ambos\n" : "") + "avisar " +
                                         aviso.caminho().string() + "\nesperar\n");
        pedido.novoGrupo = novoGrupo;
        pedido.tempo = 60s;
        Processo::Fim fim;
        auto r = teste::pararQuandoAvisar(aviso, [&](std::stop_token parar) {
            pedido.parar = std::move(parar);
            fim = Processo::rodar(pedido);
        });
        ASSERT_TRUE(r.grupo);
        EXPECT_TRUE(r.aTempo);
        EXPECT_FALSE(r.erro);
        EXPECT_TRUE(fim.interrompido);
        // The 60 s limit is far off, so an end by the stop must not be reported as an end by the
        // limit.
        EXPECT_FALSE(fim.parou);
        EXPECT_EQ(fim.status(), std::nullopt);
        EXPECT_EQ(fim.saida, "antes\n");
        if (novoGrupo) {
            EXPECT_TRUE(teste::grupoTerminou(*r.grupo, 10s));
            pid_t neto = netoDe(fim.erro);
            ASSERT_GT(neto, 0);
            EXPECT_TRUE(morto(neto));
        }
    }
}

TEST(Processo, StoppedBeforeTheStartRunsNothing) {
    PastaTemporaria pasta;
    // The script would create this file as its first act, so its absence shows that no child ran.
    auto marca = pasta / "marca";
    auto pedido = roteiro(pasta, "registrar " + marca.string() + "\n");
    std::stop_source parada;
    parada.request_stop();
    pedido.parar = parada.get_token();
    auto fim = Processo::rodar(pedido);
    EXPECT_TRUE(fim.interrompido);
    EXPECT_EQ(fim.status(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(marca));
}

TEST(Processo, AStopAfterTheEndChangesNothing) {
    PastaTemporaria pasta;
    std::stop_source parada;
    auto pedido = roteiro(pasta, "saida ok\nsair 4\n");
    pedido.parar = parada.get_token();
    auto fim = Processo::rodar(pedido);
    // The run is over and its result already returned, so a late stop has nothing left to act on.
    parada.request_stop();
    EXPECT_FALSE(fim.interrompido);
    EXPECT_EQ(fim.status(), 4);
    EXPECT_EQ(fim.saida, "ok\n");
}

}  // namespace
}  // namespace zentrivo

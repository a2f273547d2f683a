#include "Apoio/PastaTemporaria.hpp"
#include "ApoioDoHistorico.hpp"
#include "Nucleo/Base/Json.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

extern char** environ;

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using teste::PastaTemporaria;
using teste::linha;
using teste::linhas;

// Ends the program when the guarded block outlives its deadline: a deadlock must fail the run,
// not hang it.
class Prazo {
public:
    Prazo(std::chrono::seconds limite, const char* oque)
        : vigia_([this, limite, oque] {
              std::unique_lock trava(mutex_);
              if (!fim_.wait_for(trava, limite, [this] { return acabou_; })) {
                  std::fprintf(stderr, "deadline passed: %s\n", oque);
                  std::abort();
              }
          }) {}
    ~Prazo() {
        {
            std::lock_guard trava(mutex_);
            acabou_ = true;
        }
        fim_.notify_all();
        vigia_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable fim_;
    bool acabou_ = false;
    std::thread vigia_;
};

std::int64_t numero(Historico& h, const std::string& comando) { return *coluna(linha(h, comando), "n").comoInteiro(); }

TEST(HistoricoConcorrente, RunsRecordedWhileOthersMirrorAndReadAreAllCopiedOnce) {
    PastaTemporaria pasta;
    Historico h(pasta / "historico.sqlite");
    constexpr int escritores = 8;
    constexpr int porEscritor = 250;
    std::atomic<bool> gravando{true};
    std::atomic<int> falhas{0};
    const auto protegido = [&](auto corpo) {
        return [&, corpo] {
            try {
                corpo();
            } catch (const std::exception& erro) {
                std::fprintf(stderr, "%s\n", erro.what());
                ++falhas;
            }
        };
    };
    {
        Prazo prazo(240s, "concurrent recording");
        std::vector<std::thread> outros;
        outros.emplace_back(protegido([&] {
            while (gravando) h.enfileirarHistorico("P", "m", "X", 500, instanteAtual());
        }));
        outros.emplace_back(protegido([&] {
            while (gravando) {
                h.execucoes();
                h.contarFila("X");
                h.pendentes(100, "X");
            }
        }));
        for (int i = 0; i < escritores; ++i) {
            outros.emplace_back(protegido([&, i] {
                h.mesclarMeta("portal_ligacao", R"({"t)" + std::to_string(i) + R"(":0})");
                for (int j = 0; j < 100; ++j) h.mesclarMeta("portal_ligacao", R"({"t)" + std::to_string(i) + R"(":)" + std::to_string(j) + "}");
            }));
        }
        std::vector<std::thread> gravadores;
        for (int i = 0; i < escritores; ++i) {
            gravadores.emplace_back(protegido([&, i] {
                for (int j = 0; j < porEscritor; ++j) h.gravar(teste::execucaoSimples("t" + std::to_string(i) + "-" + std::to_string(j)));
            }));
        }
        for (auto& t : gravadores) t.join();
        gravando = false;
        for (auto& t : outros) t.join();
        while (h.enfileirarHistorico("P", "m", "X", 500, instanteAtual()) > 0) {
        }
    }
    EXPECT_EQ(falhas, 0);
    EXPECT_EQ(h.execucoes().size(), std::size_t{escritores * porEscritor});
    EXPECT_EQ(numero(h, "SELECT COUNT(*) AS n FROM saida"), escritores * porEscritor);
    EXPECT_EQ(numero(h, "SELECT COUNT(*) AS n FROM execucoes WHERE enviado = 1 AND 'execucoes:' || id || ':0' IN (SELECT id FROM saida)"),
              escritores * porEscritor);
    EXPECT_EQ(h.meta("portal_ligacao"), R"({"t0":99,"t1":99,"t2":99,"t3":99,"t4":99,"t5":99,"t6":99,"t7":99})");
}

// Starts the mirroring helper on the file and watches the file's write-ahead log.
class Espelhador {
public:
    explicit Espelhador(const std::filesystem::path& arquivo) : log_(arquivo.filename().string() + "-wal") {
        vigia_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (vigia_ < 0 || inotify_add_watch(vigia_, arquivo.parent_path().c_str(), IN_MODIFY) < 0) throw std::runtime_error("inotify");
        int tubo[2];
        if (pipe2(tubo, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_adddup2(&acoes, tubo[1], 1);
        std::string programa = ZENTRIVO_ESPELHAR_HISTORICO, caminho = arquivo.string(), limite = "500";
        char* argv[] = {programa.data(), caminho.data(), limite.data(), nullptr};
        const int rc = posix_spawn(&pid_, programa.c_str(), &acoes, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&acoes);
        close(tubo[1]);
        saida_ = tubo[0];
        if (rc != 0) throw std::runtime_error("posix_spawn");
    }
    ~Espelhador() {
        close(saida_);
        close(vigia_);
    }

    // Waits (with a deadline) for `escritas` writes to the log, or for the helper to finish.
    // False when the deadline passed.
    bool esperarEscritas(int escritas) {
        const auto limite = std::chrono::steady_clock::now() + 120s;
        int vistas = 0;
        bool aberta = true;
        while (vistas < escritas && aberta) {
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now()).count();
            pollfd p[2] = {{vigia_, POLLIN, 0}, {saida_, POLLIN, 0}};
            if (resta <= 0 || poll(p, 2, static_cast<int>(resta)) <= 0) return false;
            if (p[0].revents) {
                alignas(inotify_event) char eventos[4096];
                const auto lidos = read(vigia_, eventos, sizeof eventos);
                for (ssize_t i = 0; i < lidos;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(eventos + i);
                    if (e->len && log_ == e->name) ++vistas;
                    i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
            if (p[1].revents) {
                char linha[256];
                aberta = read(saida_, linha, sizeof linha) > 0;  // end of file: the helper is done
            }
        }
        return true;
    }

    // SIGKILL and reap; true when the signal ended it (it had not finished on its own).
    bool matar() {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    std::string log_;
    pid_t pid_ = -1;
    int saida_ = -1;
    int vigia_ = -1;
};

TEST(HistoricoConcorrente, AMirrorKilledPartWayLeavesEveryMarkedRowWithItsEvent) {
    PastaTemporaria pasta;
    const auto arquivo = pasta / "historico.sqlite";
    constexpr int total = 3000;
    {
        Historico h(arquivo);
        h.comBanco([](Banco& b) {
            b.consultar(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                "INSERT INTO execucoes (id, maquina, etapa, ferramenta, inicio, termino, segundos, detalhe, projeto, portal) "
                "SELECT 'r' || i, 'm', 'Análise', 'Codex', '2025-03-14T09:00:00-03:00', '2025-03-14T09:01:00-03:00', 60, "
                "printf('%.200c', 'x'), 'P', 'X' FROM n");
        });
    }
    int mortos = 0;
    for (const int escritas : {2, 5, 12, 30, 70, 150, 400}) {
        {
            Espelhador filho(arquivo);
            ASSERT_TRUE(filho.esperarEscritas(escritas)) << "the helper did not write";
            if (filho.matar()) ++mortos;
        }
        Historico h(arquivo);
        EXPECT_EQ(*coluna(linha(h, "PRAGMA integrity_check"), "integrity_check").comoTexto(), "ok");
        EXPECT_EQ(numero(h, "SELECT COUNT(*) AS n FROM execucoes WHERE enviado = 1 AND "
                            "'execucoes:' || id || ':' || alteracao NOT IN (SELECT id FROM saida)"),
                  0)
            << "after " << escritas << " writes";
        EXPECT_EQ(numero(h, "SELECT COUNT(*) AS n FROM saida WHERE "
                            "id NOT IN (SELECT 'execucoes:' || id || ':' || alteracao FROM execucoes WHERE enviado = 1)"),
                  0)
            << "an event whose row was not marked survived: the copy was not one transaction";
    }
    EXPECT_GT(mortos, 0);

    Historico h(arquivo);
    while (h.enfileirarHistorico("P", "m", "X", 500, instanteAtual()) > 0) {
    }
    EXPECT_EQ(numero(h, "SELECT COUNT(*) AS n FROM saida"), total);
    EXPECT_EQ(numero(h, "SELECT COUNT(*) AS n FROM execucoes WHERE enviado = 1"), total);
}

}  // namespace
}  // namespace zentrivo

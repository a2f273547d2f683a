#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Historico/Banco.hpp"

namespace zentrivo {
namespace {

using teste::PastaTemporaria;

// Statements not yet finalized on the connection (the counting statement included).
std::int64_t comandosVivos(Banco& banco) {
    return *coluna(banco.consultar("SELECT COUNT(*) AS n FROM sqlite_stmt").at(0), "n").comoInteiro();
}

TEST(Banco, OpeningCreatesMissingFoldersAndReportsWhatCannotBeOpened) {
    PastaTemporaria pasta;
    {
        Banco banco(pasta / "a/b/c/historico.sqlite");
        banco.executar("CREATE TABLE t (x)");
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(pasta / "a/b/c/historico.sqlite"));

    // A folder where the file should be: SQLite's own message.
    std::filesystem::create_directories(pasta / "pasta.sqlite");
    try {
        Banco banco(pasta / "pasta.sqlite");
        FAIL() << "opened a folder";
    } catch (const ErroDoBanco& e) {
        EXPECT_EQ(e.description(), "unable to open database file");
    }

    // The parent is a regular file: the file system error goes out unchanged.
    pasta.escrever("arquivo", "x");
    EXPECT_THROW(Banco(pasta / "arquivo/historico.sqlite"), std::filesystem::filesystem_error);
}

TEST(Banco, ValuesKeepTheirKindsBothWays) {
    PastaTemporaria pasta;
    Banco banco(pasta / "v.sqlite");
    banco.executar("CREATE TABLE t (i, r, s, n, b)");
    EXPECT_TRUE(banco.consultar("INSERT INTO t (i, r, s, n, b) VALUES (?, ?, ?, ?, X'00FF')",
                                {Valor::inteiro(5), Valor::real(5.0), Valor::texto("ãé ç ✓"), Valor::nulo()})
                    .empty());

    auto linhas = banco.consultar("SELECT i, r, s, n, b, 5 AS cinco, 5.0 AS cincoReal, COUNT(*) AS total FROM t");
    ASSERT_EQ(linhas.size(), 1u);
    const Linha esperada{{"i", Valor::inteiro(5)},       {"r", Valor::real(5.0)},        {"s", Valor::texto("ãé ç ✓")},
                         {"n", Valor::nulo()},           {"b", Valor::nulo()},           {"cinco", Valor::inteiro(5)},
                         {"cincoReal", Valor::real(5.0)}, {"total", Valor::inteiro(1)}};
    EXPECT_EQ(linhas[0], esperada);

    // Extreme numbers survive; a text bound with a NUL is cut at it; extra values are ignored
    // and missing ones are NULL; of two columns with one name the later wins.
    const auto maior = std::numeric_limits<std::int64_t>::max();
    banco.consultar("DELETE FROM t");
    banco.consultar("INSERT INTO t (i, r, s, n) VALUES (?, ?, ?, ?)",
                    {Valor::inteiro(maior), Valor::real(-0.1), Valor::texto(std::string("a\0b", 3))});
    banco.consultar("INSERT INTO t (i) VALUES (?)", {Valor::inteiro(7), Valor::texto("sobra")});
    linhas = banco.consultar("SELECT i, r, s, n, i AS x, s AS x FROM t ORDER BY rowid");
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(coluna(linhas[0], "i"), Valor::inteiro(maior));
    EXPECT_EQ(coluna(linhas[0], "r"), Valor::real(-0.1));
    EXPECT_EQ(coluna(linhas[0], "s"), Valor::texto("a"));
    EXPECT_EQ(coluna(linhas[0], "n"), Valor::nulo());
    EXPECT_EQ(coluna(linhas[0], "x"), Valor::texto("a"));
    EXPECT_EQ(coluna(linhas[1], "s"), Valor::nulo());
    EXPECT_EQ(coluna(linhas[1], "ausente"), Valor::nulo());
}

TEST(Banco, TextThatIsNotUtf8IsRepairedWhenRead) {
    PastaTemporaria pasta;
    Banco banco(pasta / "u.sqlite");
    auto linhas = banco.consultar("SELECT CAST(X'41C3' AS TEXT) AS cortado, CAST(X'C3A90042' AS TEXT) AS comNul");
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(coluna(linhas[0], "cortado"), Valor::texto("A\uFFFD"));
    EXPECT_EQ(coluna(linhas[0], "comNul"), Valor::texto(std::string("é\0B", 4)));
}

TEST(Banco, ReadsStoredDatesInEitherStyle) {
    using namespace std::chrono;
    const Instante esperado = sys_days{year{2025} / 3 / 14} + 12h + 26min + 53s;
    struct Caso {
        const char* texto;
        std::optional<Instante> data;
    };
    const Caso casos[] = {
        {"2025-03-14T09:26:53-03:00", esperado}, {"2025-03-14T12:26:53.000+0000", esperado},
        {"2025-03-14T12:26:53Z", esperado},      {"2025-03-14", std::nullopt},
        {"", std::nullopt},                      {"2025-13-14T09:26:53-03:00", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(Banco::data(c.texto), c.data) << c.texto;
}

TEST(Valor, EqualityComparesKindThenPayload) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Caso {
        Valor a, b;
        bool igual;
    };
    const Caso casos[] = {
        {Valor::inteiro(5), Valor::inteiro(5), true},  {Valor::inteiro(5), Valor::real(5.0), false},
        {Valor::real(0.5), Valor::real(0.5), true},    {Valor::real(nan), Valor::real(nan), false},
        {Valor::nulo(), Valor::nulo(), true},          {Valor::texto(""), Valor::nulo(), false},
        {Valor::texto("é"), Valor::texto("é"), true},  {Valor::texto("e\xCC\x81"), Valor::texto("é"), false},
    };
    for (const auto& c : casos) EXPECT_EQ(c.a == c.b, c.igual) << c.a << " vs " << c.b;

    EXPECT_EQ(Valor::inteiro(2).comoReal(), 2.0);
    EXPECT_EQ(Valor::real(2.0).comoInteiro(), std::nullopt);
    EXPECT_EQ(Valor::texto("2").comoInteiro(), std::nullopt);
    EXPECT_EQ(Valor::opcional(std::optional<std::string>{}), Valor::nulo());
    EXPECT_EQ(Valor::opcional(std::optional<std::int64_t>{0}), Valor::inteiro(0));
}

TEST(Banco, OnlyTheFirstStatementOfATextRuns) {
    PastaTemporaria pasta;
    Banco banco(pasta / "s.sqlite");
    banco.executar("CREATE TABLE t (x); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
    banco.consultar("INSERT INTO t VALUES (3); DROP TABLE t");
    auto linhas = banco.consultar("SELECT x FROM t ORDER BY x; DELETE FROM t");
    ASSERT_EQ(linhas.size(), 3u);
    EXPECT_EQ(coluna(linhas[2], "x"), Valor::inteiro(3));
    EXPECT_TRUE(banco.consultar("   -- nada").empty());
}

TEST(Banco, FailuresLeaveTheConnectionUsableWithNothingInFlight) {
    PastaTemporaria pasta;
    Banco banco(pasta / "f.sqlite");
    banco.executar("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER)");
    EXPECT_EQ(banco.alterar("INSERT INTO t VALUES (?, ?)", {Valor::texto("a"), Valor::inteiro(1)}), 1);

    struct Caso {
        std::string comando;
        std::vector<Valor> valores;
        std::string mensagem;
    };
    const Caso casos[] = {
        {"INSERT INTO t VALUES (?, ?)", {Valor::texto("a"), Valor::inteiro(2)}, "UNIQUE constraint failed: t.id"},
        {"SELEC 1", {}, "near \"SELEC\": syntax error"},
        {"SELECT * FROM nada", {}, "no such table: nada"},
        // Fails on its second row, after one row was read.
        {"SELECT CASE WHEN n = 2 THEN abs(-9223372036854775807 - 1) ELSE n END AS v FROM t ORDER BY n", {}, "integer overflow"},
    };
    banco.consultar("INSERT INTO t VALUES ('b', 2)");
    for (const auto& c : casos) {
        try {
            banco.consultar(c.comando, c.valores);
            ADD_FAILURE() << c.comando;
        } catch (const ErroDoBanco& e) {
            EXPECT_EQ(e.description(), c.mensagem);
        }
        EXPECT_EQ(comandosVivos(banco), 1) << c.comando;
    }
    EXPECT_EQ(banco.alterar("INSERT INTO t VALUES ('c', 3)"), 1);
    EXPECT_THROW(banco.executar("INSERT INTO t VALUES ('d', 4); INSERT INTO t VALUES ('a', 5)"), ErroDoBanco);
    // executar keeps what ran before the failing statement.
    EXPECT_EQ(banco.consultar("SELECT COUNT(*) AS n FROM t")[0].at("n"), Valor::inteiro(4));
}

TEST(Banco, AlterarCountsTheRowsOfItsOwnStatement) {
    PastaTemporaria pasta;
    Banco banco(pasta / "a.sqlite");
    banco.executar("CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
    EXPECT_EQ(banco.alterar("INSERT INTO t (v) VALUES (1), (2), (3)"), 3);
    EXPECT_EQ(banco.alterar("UPDATE t SET v = v + 1 WHERE v >= ?", {Valor::inteiro(2)}), 2);
    EXPECT_EQ(banco.alterar("INSERT OR IGNORE INTO t (id, v) VALUES (1, 9)"), 0);
    EXPECT_EQ(banco.alterar("DELETE FROM t WHERE id = ?", {Valor::texto("nenhum")}), 0);
}

// Waits until the thread `tid` sleeps inside SQLite's busy handler (no timed sleep here), or
// its work ended without waiting.
bool esperarDormindo(pid_t tid, const std::future<std::int64_t>& trabalho) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string arquivo = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    while (std::chrono::steady_clock::now() < limite &&
           trabalho.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        std::ifstream in(arquivo);
        long numero = -1;
        if (in >> numero && (numero == SYS_clock_nanosleep || numero == SYS_nanosleep)) return true;
        std::this_thread::yield();
    }
    return false;
}

TEST(Banco, WaitsForAnotherConnectionsWriteLockInsteadOfFailing) {
    PastaTemporaria pasta;
    const auto arquivo = pasta / "busy.sqlite";
    Banco banco(arquivo);
    banco.executar("CREATE TABLE t (x)");

    sqlite3* outra = nullptr;
    ASSERT_EQ(sqlite3_open_v2(arquivo.c_str(), &outra, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(outra, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);

    std::atomic<pid_t> tid{0};
    auto escrita = std::async(std::launch::async, [&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        return banco.alterar("INSERT INTO t VALUES (2)");
    });
    while (tid == 0) std::this_thread::yield();
    const bool esperou = esperarDormindo(tid, escrita);
    EXPECT_EQ(sqlite3_exec(outra, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(outra);
    ASSERT_TRUE(esperou) << "the writer never waited";
    ASSERT_EQ(escrita.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(escrita.get(), 1);
    EXPECT_EQ(banco.consultar("SELECT COUNT(*) AS n FROM t")[0].at("n"), Valor::inteiro(2));
}

TEST(Banco, TransactionsCommitRollBackOrKeepWhatWasDone) {
    PastaTemporaria pasta;
    Banco banco(pasta / "t.sqlite");
    banco.executar("CREATE TABLE t (x UNIQUE)");
    auto contar = [&] { return *coluna(banco.consultar("SELECT COUNT(*) AS n FROM t").at(0), "n").comoInteiro(); };

    EXPECT_EQ(banco.transacao([&] { return banco.alterar("INSERT INTO t VALUES (1), (2)"); }), 2);
    EXPECT_EQ(contar(), 2);

    for (auto modo : {Banco::AoFalhar::desfazer, Banco::AoFalhar::manter}) {
        EXPECT_THROW(banco.transacao(
                         [&] {
                             banco.alterar("INSERT INTO t VALUES (3)");
                             banco.alterar("INSERT INTO t VALUES (1)");
                         },
                         modo),
                     ErroDoBanco);
        EXPECT_EQ(contar(), modo == Banco::AoFalhar::manter ? 3 : 2);
    }
    // A failure that is not the database's is handled alike; the connection is left outside
    // any transaction.
    EXPECT_THROW(banco.transacao([&] {
        banco.alterar("DELETE FROM t");
        throw std::runtime_error("parou");
    }),
                 std::runtime_error);
    EXPECT_EQ(contar(), 3);
    EXPECT_NO_THROW(banco.executar("BEGIN; ROLLBACK"));
    EXPECT_THROW(banco.transacao([&] { banco.transacao([] {}); }), ErroDoBanco);
    EXPECT_NO_THROW(banco.executar("BEGIN; ROLLBACK"));
}

// Descriptors of the database file: every one close-on-exec (children are started from other
// threads), and none left after the connection is released.
std::vector<int> flagsDosDescritores(const std::filesystem::path& arquivo) {
    std::vector<int> flags;
    for (const auto& entrada : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto alvo = std::filesystem::read_symlink(entrada.path(), ec);
        if (ec || alvo.string().rfind(arquivo.string(), 0) != 0) continue;
        flags.push_back(fcntl(std::stoi(entrada.path().filename().string()), F_GETFD));
    }
    return flags;
}

TEST(Banco, FileDescriptorsAreCloseOnExecAndReleasedOnce) {
    PastaTemporaria pasta;
    const auto arquivo = pasta / "fd.sqlite";
    {
        Banco banco(arquivo);
        banco.executar("PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1)");
        auto flags = flagsDosDescritores(arquivo);
        ASSERT_FALSE(flags.empty());
        for (int f : flags) EXPECT_TRUE(f & FD_CLOEXEC);
    }
    EXPECT_TRUE(flagsDosDescritores(arquivo).empty());
}

}  // namespace
}  // namespace zentrivo

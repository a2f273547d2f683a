#pragma once

#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Historico/ErroDoBanco.hpp"
#include "Nucleo/Historico/Valor.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;

namespace zentrivo {

// One SQLite connection to one database file. Knows nothing of tables: the owner runs its own
// schema script. No lock of its own: the owner serialises every call (the history store runs
// them under its mutex). Every statement is finalized on every path, so a failure leaves the
// connection open, usable and without a statement in flight.
class Banco {
public:
    // Creates the missing folders of the file (a failure there propagates as
    // std::filesystem::filesystem_error, nothing opened), opens read-write with creation and
    // waits up to 30 s for another connection's lock before a statement fails as busy.
    explicit Banco(const std::filesystem::path& caminho);
    ~Banco();
    Banco(const Banco&) = delete;
    Banco& operator=(const Banco&) = delete;

    // Runs the whole text, which may hold several statements; those before a failing one stay done.
    void executar(const std::string& texto);

    // Runs the first statement of the text (the rest is ignored) with the values bound to
    // parameters 1, 2, 3 ... in order; extra values are ignored, missing ones are NULL. Text is
    // bound up to its first NUL. Rows come in SQLite's order; BLOBs read as nulo; of two
    // columns with one name the later wins. On a failure the rows read so far are dropped.
    std::vector<Linha> consultar(const std::string& comando, const std::vector<Valor>& valores = {});

    // As consultar, for writes: the rows inserted, updated or deleted by that statement
    // (0 for an INSERT OR IGNORE that ignored its row).
    std::int64_t alterar(const std::string& comando, const std::vector<Valor>& valores = {});

    // A stored date text: the history's style (2025-03-14T09:26:53-03:00) or Jira's
    // (2025-03-14T12:26:53.000+0000); nothing for anything else. Never throws.
    static std::optional<Instante> data(std::string_view texto);

    enum class AoFalhar {
        desfazer,  // roll back everything the function did
        manter,    // commit what was done before the failure, then rethrow
    };

    // Runs f() inside BEGIN IMMEDIATE ... COMMIT (the write lock is taken up front, so the
    // busy wait applies to it and not to a later upgrade). When f or the commit throws, the
    // transaction is rolled back or kept as asked and the exception rethrown; the connection
    // never stays inside a transaction. Not nestable: a second BEGIN throws ErroDoBanco.
    template <typename F>
    std::invoke_result_t<F&> transacao(F&& f, AoFalhar aoFalhar = AoFalhar::desfazer) {
        executar("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
                f();
                executar("COMMIT");
            } else {
                auto resultado = f();
                executar("COMMIT");
                return resultado;
            }
        } catch (...) {
            encerrarTransacao(aoFalhar);
            throw;
        }
    }

private:
    [[noreturn]] void falhar() const;
    void encerrarTransacao(AoFalhar aoFalhar) noexcept;

    sqlite3* conexao_ = nullptr;
};

}  // namespace zentrivo

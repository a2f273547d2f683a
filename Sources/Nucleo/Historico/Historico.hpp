#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/TravaJusta.hpp"
#include "Nucleo/Historico/Banco.hpp"
#include "Nucleo/Historico/NumerosDeHoje.hpp"
#include "Nucleo/Historico/ResumoDoHistorico.hpp"
#include "Nucleo/Historico/Valor.hpp"
#include "Nucleo/Registros/Card.hpp"
#include "Nucleo/Registros/ContagemDaFila.hpp"
#include "Nucleo/Registros/Evento.hpp"
#include "Nucleo/Registros/Execucao.hpp"
#include "Nucleo/Registros/Movimento.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrivo {

// The history store: sole owner of the history database (runs, cards, status moves, a key/value
// table and the outbox of Portal events). One per application, shared through a shared_ptr.
//
// Thread-safety: every public operation takes the store's lock for its whole length, statements
// included (the store serialises its database work on purpose), and calls only private unlocked
// helpers, never another public operation; the one long operation, enfileirarHistorico, takes it
// once per block of rows. The lock serves in arrival order, so no caller starves. Every operation may throw ErroDoBanco with SQLite's
// message; other failures are named where they occur.
//
// Adding operations in other files (the reports do): declare the member below, define it in its
// own .cpp in this folder, take `std::lock_guard trava(mutex_)` first and then use `banco_`,
// `fuso_`, `dataTexto` and the static row readers; never call a public member from there.
class Historico {
public:
    // The database's file name inside the data folder.
    static constexpr std::string_view arquivo = "historico.sqlite";

    // Columns never copied into an event body.
    static constexpr std::array<std::string_view, 6> foraDoEvento{"enviado", "alteracao", "maquina", "projeto", "criador", "portal"};

    // Opens (creating folders and file as needed) and runs the schema script, which only creates
    // what is missing: an older table is left as it is. Dates are written in `fuso`.
    explicit Historico(const std::filesystem::path& caminho, Fuso fuso = Fuso::local());
    Historico(const Historico&) = delete;
    Historico& operator=(const Historico&) = delete;

    // --- Runs, cards, moves ---

    // Inserts one finished run (`detalhe` cut to 500 characters). A stored id fails with
    // SQLite's uniqueness error and leaves the stored run as it was.
    void gravar(const Execucao& execucao);

    // Replaces a run's result (cut to 300 characters) and marks it for a new copy; an unknown id
    // changes nothing.
    void resultado(const std::string& resultado, const std::string& execucao);

    // Inserts a card or updates the stored one: an absent field or empty list never clears a
    // stored value, the key and the Portal never change, and the row is always marked for a new
    // copy.
    void gravar(const Card& card);

    // Inserts one move; a stored id is silently ignored.
    void gravar(const Movimento& movimento);

    // The readable runs from `desde` on (all when absent), oldest first.
    std::vector<Execucao> execucoes(std::optional<Instante> desde = std::nullopt);
    // Every card, by key.
    std::vector<Card> cards();
    // The readable moves of one card, oldest first.
    std::vector<Movimento> movimentos(const std::string& chave);

    // --- The outbox ---

    // Adds an event as pending unless its id is already in the outbox (in any state): the stored
    // one keeps its body. Invalid UTF-8 in the body is replaced.
    void enfileirar(const Evento& evento);

    // Up to `limite` pending events, in the order they were added; only those of `portal` when
    // one is given.
    std::vector<Evento> pendentes(std::int64_t limite, const std::optional<std::string>& portal = std::nullopt);

    // Marks the events received at `agora` (no reason) or set aside with the reason (cut to 300
    // characters; the whole reason is logged, private), all in one transaction; on a failure the
    // ids before it stay closed. Tolerant: unknown or closed ids are fine.
    void fechar(const std::vector<std::string>& ids, const std::optional<std::string>& motivo, Instante agora);

    // Counts of the events not received, of `portal` when one is given.
    ContagemDaFila contarFila(const std::optional<std::string>& portal = std::nullopt);

    // Stamps unstamped rows (fixarPortal), then copies up to `limite` unsent rows per history
    // table of `projeto` (or of no project) and of `portal` into the outbox, one event per row
    // state, and marks each row copied if it did not change meanwhile. Returns the events made,
    // ids already present included. Runs in blocks of 100 rows, one transaction each, releasing
    // the lock between blocks; on a failure the rows handled before it stay copied and the
    // failure is thrown.
    std::int64_t enfileirarHistorico(const std::string& projeto, const std::string& maquina, const std::string& portal,
                                     std::int64_t limite, Instante agora);

    // Marks every history row of `projeto` (or of no project) and `portal` unsent with a new
    // counter; returns how many rows changed.
    std::int64_t reenviarTudo(const std::string& projeto, const std::string& portal);

    // Stamps every row without a Portal (with this one, or with the current one when another is
    // recorded) and records this one as current. The empty text does nothing.
    void fixarPortal(const std::string& portal);

    // The event body of one history row: compact JSON, sorted keys, unescaped slashes, NULL and
    // empty columns left out, non-finite numbers left out.
    static std::string corpo(const Linha& linha, std::string_view tipo, std::string_view projeto, std::string_view maquina);

    // --- Key/value ---

    // Merges the object in `dados` into the object stored under `nome` (top-level keys replace,
    // nulls kept; an unreadable stored value counts as empty; an array change as empty), stores
    // it with sorted keys and escaped slashes and returns what it stored. Data that is not JSON
    // (or a bare scalar) throws Json::ErroDeJson before anything is written.
    std::string mesclarMeta(const std::string& nome, std::string_view dados);

    std::optional<std::string> meta(const std::string& nome);
    void meta(const std::string& nome, const std::string& valor);

    // Runs f(Banco&) on the store's connection under the store's lock, for the statements other
    // services keep in this database. f must not call back into this store (it would deadlock)
    // nor wait for anything but the database.
    template <typename F>
    decltype(auto) comBanco(F&& f) {
        std::lock_guard trava(mutex_);
        return std::forward<F>(f)(banco_);
    }

    // --- Reports (defined in their own files) ---

    // The summary of the runs whose stored start day is on or after the day of
    // agora - (dias - 1) x 24 h in `fuso` (no upper bound, every project), and of all the moves.
    ResumoDoHistorico resumo(Instante agora, std::int64_t dias, const Fuso& fuso);

    // Today's numbers: the runs whose stored start day is the day of `agora` in `fuso` (every
    // project), and the open cards of `projeto` and of no project (all open cards without one).
    NumerosDeHoje hoje(Instante agora, const Fuso& fuso, const std::optional<std::string>& projeto);

private:
    // Unlocked helpers: callers hold mutex_.
    void inserir(const std::string& cabeca, const std::vector<std::pair<std::string, Valor>>& pares, const std::string& depois);
    std::optional<std::string> lerMeta(const std::string& nome);
    void gravarMeta(const std::string& nome, const std::string& valor);
    void estampar(const std::string& portal);
    void guardarEvento(const Evento& evento);

    // The history's date text of an instant, in the store's zone.
    std::string dataTexto(Instante instante) const;

    // Row readers: nothing when the row cannot be read back (card always yields).
    static std::optional<Execucao> execucao(const Linha& linha);
    static Card card(const Linha& linha);
    static std::optional<Movimento> movimento(const Linha& linha);
    static std::optional<Evento> evento(const Linha& linha);
    // A stored list of names back into names.
    static std::vector<std::string> itens(const Valor& valor);

    TravaJusta mutex_;
    Banco banco_;
    Fuso fuso_;
};

}  // namespace zentrivo

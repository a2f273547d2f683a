#pragma once

#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/MensagemDoChat.hpp"
#include "Nucleo/Registros/Papel.hpp"
#include "Nucleo/Registros/RegistrosDoChat.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo {

// The only persisted state of the agents cycle: the file "ciclo.json" in the data folder.
// Read once, when the object is built; the copy in memory is the authority and the whole file
// is rewritten after every change. Reads never wait for a save: the file is encoded under a
// shared lock and written under none. One thread writes at a time; a change made while
// another writes is left to that writer, which writes again until the file holds the latest
// state, so a change may return before its bytes are on disk (`guardarDecisao` waits for
// them). Writing failures never reach callers (they are logged). One per application run,
// shared by every part of the cycle; safe to call from any thread.
class EstadoDoCiclo {
public:
    // A machine pause: who paused, why (may be empty), since when. Built as Pausa{por, motivo, em}.
    struct Pausa {
        std::string por{};
        std::string motivo{};
        Instante em{};

        bool operator==(const Pausa&) const = default;
    };

    // The bookkeeping of one card.
    struct DoCard {
        std::optional<std::string> marca{};    // fingerprint of the card data at the last analysis
        std::optional<std::string> analise{};  // the analyst's last valid answer, as JSON text
        bool publicada = false;                // the analysis (or the parking) is on the card
        std::int64_t falhas = 0;               // consecutive failed analyst runs
        std::int64_t falhasDev = 0;            // consecutive failed developer runs
        // Consecutive failed runs of the other roles, under "ux", "revisor" and "revisor-ux".
        std::optional<std::map<std::string, std::int64_t>> falhasPorPapel{};

        // The failure counter of a role (0 when not stored).
        std::int64_t falhasDe(Papel papel) const;
        // Sets (does not add to) the failure counter of a role.
        void contar(Papel papel, std::int64_t n);

        bool operator==(const DoCard&) const = default;
    };

    // A chat reply whose decision was about to move its card: the message id and the stage
    // ("validacao", "autorizacao", "pendencia") the card was in.
    struct DecisaoEmCurso {
        std::string id{};
        std::string etapa{};

        bool operator==(const DecisaoEmCurso&) const = default;
    };

    // The whole state, the root object of the file.
    struct Dados {
        std::map<std::string, DoCard> cards{};
        // Tool raw value -> end of its usage-window pause; never removed (a past date is no pause).
        std::map<std::string, Instante> pausas{};
        std::optional<Pausa> pausada{};
        std::optional<AgentesConfig> agentes{};
        std::optional<LeituraDoChat> leitura{};
        std::optional<std::vector<RespostaDaPausa>> respostasDaPausa{};  // oldest first
        std::optional<std::vector<JanelaDePausa>> janelas{};             // oldest first
        std::optional<std::vector<DecisaoEmCurso>> decisoes{};           // oldest first

        bool operator==(const Dados&) const = default;
    };

    static constexpr std::string_view arquivo = "ciclo.json";
    // The slot counts in force while none are stored.
    static constexpr AgentesConfig padrao{.grok = 1, .claude = 1, .codex = 1};
    static constexpr std::size_t maximoDeRespostas = 50;
    static constexpr std::size_t maximoDeJanelas = 20;
    static constexpr std::size_t maximoDeDecisoes = 50;

    // Reads `pasta`/ciclo.json. Never fails and never writes: a missing file is the empty
    // state; a file that cannot be read or decoded is the empty state too, logged, and moved
    // aside (to "ciclo.json.ilegivel-<n>") before the first save, so it is never overwritten.
    explicit EstadoDoCiclo(const std::filesystem::path& pasta);

    EstadoDoCiclo(const EstadoDoCiclo&) = delete;
    EstadoDoCiclo& operator=(const EstadoDoCiclo&) = delete;

    const std::filesystem::path& caminho() const noexcept { return caminho_; }

    // The card's record, or a default one (not stored).
    DoCard card(const std::string& chave) const;
    // Applies `mudanca` to the stored record (created when missing, and kept even when the
    // change alters nothing), then saves. `mudanca` runs under the lock: it must not call back
    // into this object.
    void atualizar(const std::string& chave, const std::function<void(DoCard&)>& mudanca);

    // Stores the end of a tool's usage-window pause (replacing any earlier one); saves.
    void pausar(Ferramenta ferramenta, Instante ate);
    // The tool's stored end when it is strictly later than `agora`.
    std::optional<Instante> emPausa(Ferramenta ferramenta, Instante agora) const;

    std::optional<Pausa> pausada() const;
    // Sets or clears the machine pause; clearing a stored pause records the window from its
    // start to `agora` (the 20 latest are kept). Saves in every case.
    void pausarMaquina(std::optional<Pausa> pausa, Instante agora);
    // Whether `instante` falls in the current machine pause or in a recorded window (ends included).
    bool naPausa(Instante instante) const;

    std::optional<LeituraDoChat> leitura() const;
    void guardarLeitura(LeituraDoChat leitura);

    // The messages of the stored pause replies still "pendente", in stored order.
    std::vector<MensagemDoChat> respostasDaPausa() const;
    // The window's decision on the first pending reply with that message id: confirm it, or
    // drop it. False (and nothing written) when there is none.
    bool decidirResposta(const std::string& id, bool confirmar);
    // Stores a reply received during a pause at the end, replacing one with the same message
    // id; the 50 latest are kept. Saves.
    void guardarResposta(RespostaDaPausa resposta);
    // Removes and returns the confirmed replies, in stored order; saves only when there were any.
    std::vector<RespostaDaPausa> tirarConfirmadas();

    // Records, before a reply's decision moves its card, the stage the card was in, so that a
    // retry after a failure past the move finds its own decision rather than applying the reply
    // again under the rule of the status it moved to. Same id replaced, the 50 latest kept;
    // returns once the file holds it (or its write failed).
    void guardarDecisao(const std::string& id, const std::string& etapa);
    // The stage recorded for the message id, if any.
    std::optional<std::string> decisao(const std::string& id) const;
    // Forgets the message id's record (the reply ended); saves only when there was one.
    void esquecerDecisao(const std::string& id);

    // The stored slot counts, else `padrao`.
    AgentesConfig agentes() const;
    // Stores the slot counts, each clamped to 0..AgentesConfig::maximoPorFerramenta; saves.
    void definirAgentes(AgentesConfig agentes);

    // The file's exact bytes for a state: compact JSON, keys sorted, "/" escaped, dates as
    // whole-second UTC text, absent optional fields left out.
    static std::string codificar(const Dados& dados);
    // The strict reading of the file: any missing required key, value of another kind, date
    // of another form or invalid nested record throws Json::ErroDeJson. Slot counts are
    // clamped to 0..AgentesConfig::maximoPorFerramenta.
    static Dados decodificar(std::string_view texto);

private:
    // Counts the change just made under `trava` (exclusive) and sees it saved: this thread
    // writes when no other is writing, else the writer in progress takes it. With `esperar`,
    // returns only once the file holds the change (or its write failed).
    void salvar(std::unique_lock<std::shared_mutex>& trava, bool esperar = false);
    // Writes the state as it is now; only the one writer of `salvar` calls it, under no lock.
    // The count of changes the file holds; nothing when the save failed before reading them.
    std::optional<std::uint64_t> gravar() noexcept;

    const std::filesystem::path caminho_;
    mutable std::shared_mutex mutex_;
    std::condition_variable_any gravou_;
    Dados dados_;
    std::uint64_t mudancas_ = 0;  // changes made; under mutex_
    std::uint64_t gravadas_ = 0;  // changes the file holds (or whose write failed); under mutex_
    bool gravando_ = false;       // a thread is in `salvar`'s writing loop; under mutex_
    bool afastar_ = false;        // the file on disk could not be read: move it aside first (writer only)
};

}  // namespace zentrivo

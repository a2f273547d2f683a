#pragma once

#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Base/Relogio.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrivo::teste {

// One Jira project as the server keeps it, shared by the fakes that reach it: the HTTP fake
// (JiraFalso, for the real client) and the in-memory one (JiraEmMemoria, behind the card
// operations). Several of each can stand on one world, so real clients and in-memory ones
// see the same cards, comments, ids and clock.
//
// What the world settles, once for both sides:
// - Cards keep their fields as Jira JSON "fields" (description as rich text), a numeric id
//   from 10000 and the order of their latest change (a field set, a move, a comment written
//   or removed): searches give the most recently updated first.
// - Comments are Jira comment objects: one numeric id sequence for the whole project from
//   10001, the body as rich text (ADF) exactly as written, "author" and "created"/"updated"
//   in Jira's own form ("2026-12-17T00:00:00.000-0300", the offset without a colon, in the
//   zone of the Jira profile, America/Sao_Paulo). Whoever reads them as plain text goes
//   through the core's conversion (CardsDoJira::comentario), as the real client does.
// - The search filter lives only in `buscar`: the open cards (status not among the done
//   ones), restricted by a "key in (...)" of the query (how `somente` reaches Jira); the
//   rest of the query is not interpreted.
// - The server clock: a `Relogio` plus a skew, or a fixed instant, or none. Each answer takes
//   a reading (`leitura`); without a clock, timestamps use 2026-12-17T03:00:00Z.
// - Visibility lag: a comment written while the lag is N stays out of the next N reads of its
//   card's comments (a list or a single-card read, by anyone), as a replicated store that is
//   not yet consistent would answer.
//
// Thread-safe; one lock, held while reading the clock and never while calling anything else.
class MundoDoJira {
public:
    struct Transicao {
        std::string id;
        std::string para;
    };

    // A card as the server answers it.
    struct Issue {
        std::string chave;
        std::int64_t id = 0;
        nlohmann::json campos;

        // {"id", "key", "fields"}, the fields kept to `pedidos` when given.
        nlohmann::json comoJson(const std::optional<std::vector<std::string>>& pedidos = std::nullopt) const;
    };

    // A card with the comments a read shows (oldest first).
    struct IssueComComentarios {
        Issue issue;
        std::vector<nlohmann::json> comentarios;
    };

    // A refusal as Jira answers it: the status and the one text of "errorMessages".
    struct Recusa {
        int status = 0;
        std::string mensagem;

        // The error body Jira sends: {"errorMessages":[mensagem],"errors":{}}.
        std::string corpo() const;
    };

    static constexpr const char* naoExiste = "Issue does not exist or you do not have permission to see it.";

    // `statuses`: the workflow in order (new cards start in the first; the last counts as
    // done). Unless `transicoes` says otherwise, each status has a transition to every other
    // one, with the id (index + 1) * 10 + 1 of the target ("11", "21", ...).
    explicit MundoDoJira(std::string projeto = "AB",
                         std::vector<std::string> statuses = {"A Fazer", "Em Andamento", "Em Revisão", "Concluído"});
    MundoDoJira(const MundoDoJira&) = delete;
    MundoDoJira& operator=(const MundoDoJira&) = delete;

    // Jira's timestamp form of an instant in the profile's zone: "2026-12-17T00:00:00.000-0300".
    static std::string textoDoJira(Instante instante);

    const std::string& projeto() const noexcept { return projeto_; }
    const std::vector<std::string>& statuses() const noexcept { return workflow_; }

    // --- the server clock ---
    // A fixed server clock; nothing gives none. Replaces a `relogio`.
    void hora(std::optional<Instante> hora);
    // The server clock follows `relogio` plus `desvio`. Replaces a fixed `hora`; forgets the
    // reading of the latest answer.
    void relogio(std::shared_ptr<const Relogio> relogio, std::chrono::seconds desvio = {});
    // The server clock now, without answering.
    std::optional<Instante> agora() const;
    // Whether the clock follows a `Relogio`, and how many times one was set (a reader can tell
    // a reading it took under an earlier clock).
    bool temRelogio() const;
    std::uint64_t versaoDoRelogio() const;
    // One answer's reading of the server clock, kept as the latest.
    std::optional<Instante> leitura();
    std::optional<Instante> horaDaUltimaResposta() const;

    // Comments written from now on stay out of the next `leituras` reads of their card's
    // comments. 0 turns the lag off for later comments.
    void atraso(int leituras);

    // --- project state (for tests; no read is counted) ---
    // Adds or replaces a card; `campos` are its "fields" (an object, else std::invalid_argument).
    // A missing status gets the first one. The card becomes the most recently updated.
    void card(const std::string& chave, nlohmann::json campos = nlohmann::json::object());
    std::optional<nlohmann::json> campos(const std::string& chave) const;
    std::optional<std::string> status(const std::string& chave) const;
    // In the order the cards were added.
    std::vector<std::string> chaves() const;
    void transicoes(const std::string& deStatus, std::vector<Transicao> transicoes);
    // Status names counted as done: left out of searches (default: the last workflow status).
    void concluidos(std::vector<std::string> nomes);
    // The card's comments, oldest first, hidden ones included.
    std::vector<nlohmann::json> comentarios(const std::string& chave) const;

    // --- what the server does (a Recusa when Jira would refuse) ---
    // The open cards, most recently updated first, restricted by the query's "key in (...)".
    std::vector<Issue> buscar(const std::string& jql) const;
    // The transitions from the card's status (404).
    std::vector<Transicao> transicoesDoCard(const std::string& chave) const;
    // Through the transition with this id (404, 400 when the id is not one of the card's).
    void mover(const std::string& chave, const std::string& idDaTransicao);
    // The comments a read shows now, oldest first; counts the read against the hidden ones (404).
    std::vector<nlohmann::json> lerComentarios(const std::string& chave);
    // Writes a comment; gives it as Jira keeps it (404). `criado` defaults to the server clock.
    nlohmann::json comentar(const std::string& chave, nlohmann::json corpoAdf, const std::string& autor,
                            std::optional<std::string> criado = std::nullopt);
    // 404 for an unknown card or comment.
    void apagarComentario(const std::string& chave, const std::string& id);
    // A new card from the "fields" of a create request; its "project" must name this project
    // (400). The key is the next number after the project's highest.
    Issue criar(nlohmann::json campos);
    // The card with the comments a read shows now, counting the read (404).
    IssueComComentarios lerCard(const std::string& chave);

private:
    struct Escrito {
        nlohmann::json comentario;
        int oculto = 0;  // reads it still stays out of
    };
    struct Card {
        Issue issue;
        std::vector<Escrito> comentarios;  // oldest first
        std::int64_t mudanca = 0;
    };

    // Under mutex_.
    Card* achar(const std::string& chave);
    const Card* achar(const std::string& chave) const;
    Card& existente(const std::string& chave);
    const Card& existente(const std::string& chave) const;
    std::vector<Transicao> transicoesDe(const std::string& status) const;
    std::optional<Instante> agoraSemTrava() const;
    std::string carimboAgora() const;
    std::vector<nlohmann::json> visiveis(Card& card);

    mutable std::mutex mutex_;
    const std::string projeto_;
    const std::vector<std::string> workflow_;
    std::vector<Card> cards_;
    std::map<std::string, std::vector<Transicao>> transicoes_;
    std::vector<std::string> concluidos_;
    std::optional<Instante> hora_;
    std::shared_ptr<const Relogio> relogio_;
    std::chrono::seconds desvio_{};
    std::uint64_t versaoDoRelogio_ = 0;
    std::optional<Instante> ultimaHora_;
    int atraso_ = 0;
    std::int64_t proximoComentario_ = 10001;
    std::int64_t proximoCard_ = 10000;
    std::int64_t mudancas_ = 0;
};

}  // namespace zentrivo::teste

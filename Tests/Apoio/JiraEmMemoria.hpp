#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Apoio/MundoDoJira.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Jira/ErroDoJira.hpp"
#include "Nucleo/Jira/OperacoesDoJira.hpp"

namespace zentrivo::teste {

// The card operations over a Jira world in memory (MundoDoJira), for tests of the code that
// drives cards: no HTTP, but the same project the HTTP fake serves when both share a world.
// The world holds the project (cards, comments and their ids, workflow, server clock, lag);
// each adapter holds what belongs to one client: the `somente` restriction, the author of the
// comments it writes, its hooks, injected failures, call log and the server time of its latest
// answer. It follows the client where the client's rules are pure: the default search is the
// client's query, moves go by normalised status name, texts go out as rich text and come back
// through the client's reading, and a refusal reads as the client would report it. Thread-safe;
// nothing is called under its lock.
class JiraEmMemoria : public OperacoesDoJira {
public:
    using Transicao = MundoDoJira::Transicao;

    // One entry per call, for tests that check what was done.
    struct Chamada {
        std::string operacao;  // "buscar", "mover", "comentar"...
        std::vector<std::string> argumentos;

        bool operator==(const Chamada&) const = default;
    };

    static constexpr const char* sitePadrao = "https://exemplo.atlassian.net";

    // A world of its own (MundoDoJira's workflow rules: new cards start in the first status,
    // the last counts as done, default transitions "11", "21", ...).
    explicit JiraEmMemoria(std::string projeto = "AB",
                           std::vector<std::string> statuses = {"A Fazer", "Em Andamento", "Em Revisão", "Concluído"},
                           std::vector<std::string> somente = {});
    // A client of a shared world.
    explicit JiraEmMemoria(std::shared_ptr<MundoDoJira> mundo, std::vector<std::string> somente = {});

    const std::shared_ptr<MundoDoJira>& mundo() const noexcept { return mundo_; }

    // --- state (the world's, except the author) ---
    // Adds or replaces a card, kept as Jira fields (the description as rich text); its `link`
    // comes from the site. No status: the first one. Each change makes the card the most
    // recently updated.
    void card(CardDoJira card);
    std::optional<CardDoJira> lerCard(const std::string& chave) const;
    std::vector<std::string> chaves() const;
    void transicoes(const std::string& deStatus, std::vector<Transicao> transicoes);
    // Statuses left out of the default search (default: the last workflow status).
    void concluidos(std::vector<std::string> nomes);
    // Adds a comment as a person would (stored as rich text); gives its id. `criado` (Jira's
    // form, MundoDoJira::textoDoJira) defaults to the server clock.
    std::string comentario(const std::string& chave, const std::string& texto, std::string autor = "Ana",
                           std::optional<std::string> criado = std::nullopt);
    // The card's comments, oldest first, hidden ones included; no read is counted.
    std::vector<Comentario> todosOsComentarios(const std::string& chave) const;
    // The world's server clock, fixed: every later answer gives it; nothing gives none.
    void hora(std::optional<Instante> hora);
    // The world's server clock follows `relogio` (plus `desvio`): every answer carries its
    // reading, and horaDoServidor() gives the reading of this client's latest answer.
    // Replaces `hora`.
    void relogio(std::shared_ptr<const Relogio> relogio, std::chrono::seconds desvio = {});
    // The author of comments the client writes.
    void autor(std::string nome);
    // The world's lag: comments written from now on (by anyone) stay out of the next
    // `leituras` reads of their card's comments (comentarios and card, by anyone), as a
    // replicated store that is not yet consistent would answer. 0 turns it off for later
    // comments.
    void atraso(int leituras);
    // Run before (`antes`) and after a successful (`depois`) call of every operation, on the
    // caller's thread and outside the lock, so a test can act between two steps of the code
    // under test. An empty function removes the hook.
    void antes(std::function<void(const Chamada&)> gancho);
    void depois(std::function<void(const Chamada&)> gancho);

    // The next `vezes` calls of `operacao` ("*" for any) fail with `erro`, doing nothing.
    void falhar(const std::string& operacao, ErroDoJira erro, int vezes = 1);
    std::vector<Chamada> chamadas() const;
    void esquecerChamadas();

    // --- the operations ---
    const std::vector<std::string>& somente() const noexcept override { return somente_; }
    std::optional<Instante> horaDoServidor() const override;
    std::vector<CardDoJira> buscar(const std::optional<std::string>& jql, int limite) override;
    std::map<std::string, std::string> transicoes(const std::string& chave) override;
    void mover(const std::string& chave, const std::string& status) override;
    std::vector<Comentario> comentarios(const std::string& chave, int limite) override;
    std::string comentar(const std::string& chave, const std::string& texto) override;
    void apagarComentario(const std::string& chave, const std::string& id) override;
    std::string criar(const std::string& titulo, const std::string& descricao, const std::string& tipo,
                      const std::vector<std::string>& etiquetas) override;
    CardCompleto card(const std::string& chave) override;
    std::vector<std::string> statusDoProjeto() override;

private:
    struct Falha {
        std::string operacao;
        ErroDoJira erro;
    };

    // Runs one operation: the `antes` hook, then (after logging the call, taking the server
    // clock's reading and throwing an injected failure when one is due) `corpo`, then `depois`.
    template <typename Corpo>
    auto chamar(const std::string& operacao, std::vector<std::string> argumentos, Corpo&& corpo);

    const std::shared_ptr<MundoDoJira> mundo_;
    const std::vector<std::string> somente_;

    mutable std::mutex mutex_;
    std::optional<Instante> ultimaHora_;
    std::uint64_t versaoDaHora_ = 0;
    std::function<void(const Chamada&)> antes_;
    std::function<void(const Chamada&)> depois_;
    std::string autor_ = "Máquina de Testes";
    std::deque<Falha> falhas_;
    std::vector<Chamada> chamadas_;
};

}  // namespace zentrivo::teste

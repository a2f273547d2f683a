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

#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Jira/ErroDoJira.hpp"
#include "Nucleo/Jira/OperacoesDoJira.hpp"

namespace zentrivo::teste {

// A stateful Jira in memory behind the card operations, for tests of the code that drives
// cards. It follows the client's rules where they are pure (default search restricted to open
// cards and `somente`, moves by normalised status name, comments as rich text read back as
// plain text, newest first), keeps numeric comment ids from 10001, a settable server clock,
// transitions per status and failures injected per operation. Thread-safe; nothing is called
// under its lock.
class JiraEmMemoria : public OperacoesDoJira {
public:
    struct Transicao {
        std::string id;
        std::string para;
    };

    // One entry per call, for tests that check what was done.
    struct Chamada {
        std::string operacao;  // "buscar", "mover", "comentar"...
        std::vector<std::string> argumentos;

        bool operator==(const Chamada&) const = default;
    };

    static constexpr const char* sitePadrao = "https://exemplo.atlassian.net";

    // `statuses`: the workflow in order (new cards start in the first; the last counts as done).
    // Unless `transicoes` says otherwise, each status has a transition to every other one, with
    // the id (index + 1) * 10 + 1 of the target ("11", "21", ...).
    explicit JiraEmMemoria(std::string projeto = "AB",
                           std::vector<std::string> statuses = {"A Fazer", "Em Andamento", "Em Revisão", "Concluído"},
                           std::vector<std::string> somente = {});

    // --- state ---
    // Adds or replaces a card (its `link` is set from the site). No status: the first one.
    // Each change makes the card the most recently updated.
    void card(CardDoJira card);
    std::optional<CardDoJira> lerCard(const std::string& chave) const;
    std::vector<std::string> chaves() const;
    void transicoes(const std::string& deStatus, std::vector<Transicao> transicoes);
    // Statuses left out of the default search (default: the last workflow status).
    void concluidos(std::vector<std::string> nomes);
    // Adds a comment as a person would; gives its id. `criado` defaults to the server clock.
    std::string comentario(const std::string& chave, const std::string& texto, std::string autor = "Ana",
                           std::optional<std::string> criado = std::nullopt);
    // The card's comments, oldest first.
    std::vector<Comentario> todosOsComentarios(const std::string& chave) const;
    // The server clock of every later answer; nothing gives none.
    void hora(std::optional<Instante> hora);
    // The server clock follows `relogio` (plus `desvio`): every answer carries its reading,
    // and horaDoServidor() gives the reading of the latest answer. Replaces `hora`.
    void relogio(std::shared_ptr<const Relogio> relogio, std::chrono::seconds desvio = {});
    // The author of comments the client writes.
    void autor(std::string nome);
    // Comments written from now on (by comentar or comentario) stay out of the next `leituras`
    // reads of their card's comments (comentarios and card), as a replicated store that is
    // not yet consistent would answer. 0 turns the lag off for later comments.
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
    struct Escrito {
        Comentario comentario;
        int oculto = 0;  // reads it still stays out of
    };
    struct Guardado {
        CardDoJira card;
        std::vector<Escrito> comentarios;  // oldest first
        std::int64_t mudanca = 0;
    };
    struct Falha {
        std::string operacao;
        ErroDoJira erro;
    };

    // Runs one operation: the `antes` hook, then `corpo` under mutex_ after logging the call,
    // moving the server clock and throwing an injected failure when one is due, then `depois`.
    template <typename Corpo>
    auto chamar(const std::string& operacao, std::vector<std::string> argumentos, Corpo&& corpo);
    // Under mutex_.
    Guardado& registro(const std::string& chave);
    // The comments a read shows now, oldest first; counts the read against the hidden ones.
    std::vector<Comentario> visiveis(Guardado& guardado);
    std::string novoComentario(Guardado& guardado, std::string texto, std::string autor, std::optional<std::string> criado);
    std::optional<Instante> horaAgora() const;
    std::vector<Transicao> transicoesDe(const std::optional<std::string>& status) const;
    std::string agoraNoJira() const;

    mutable std::mutex mutex_;
    const std::string projeto_;
    const std::vector<std::string> workflow_;
    const std::vector<std::string> somente_;
    std::vector<Guardado> cards_;
    std::map<std::string, std::vector<Transicao>> transicoes_;
    std::vector<std::string> concluidos_;
    std::optional<Instante> hora_;
    std::shared_ptr<const Relogio> relogio_;
    std::chrono::seconds desvio_{};
    std::optional<Instante> ultimaHora_;
    int atraso_ = 0;
    std::function<void(const Chamada&)> antes_;
    std::function<void(const Chamada&)> depois_;
    std::string autor_ = "Máquina de Testes";
    std::deque<Falha> falhas_;
    std::vector<Chamada> chamadas_;
    std::int64_t proximoComentario_ = 10001;
    std::int64_t mudancas_ = 0;
};

}  // namespace zentrivo::teste

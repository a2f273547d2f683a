#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Apoio/MundoDoJira.hpp"
#include "Apoio/ServidorFalso.hpp"
#include "Nucleo/Jira/Jira.hpp"

namespace zentrivo::teste {

// The ErroDoJira that `f` throws; nothing when it returns.
template <typename F> std::optional<ErroDoJira> erroDe(F&& f) {
    try {
        f();
    } catch (const ErroDoJira& e) {
        return e;
    }
    return std::nullopt;
}

// A stateful Jira Cloud on the loopback HTTPS test server, reached through the real client.
// The REST routes answer both on the site ("/rest/api/3/...") and under the gateway
// ("/ex/jira/<cloudId>/rest/api/3/..."), each side accepting the Basic credential or not as
// set. The project itself is a MundoDoJira (its own, or one shared with other fakes): cards
// with their fields as Jira sends them, comments with numeric ids from 10001 kept oldest first,
// moves along the workflow's transitions, the server clock and the visibility lag. Comments
// written through it are by "Máquina de Testes" (the credential's owner). Every REST answer
// carries a "Date" header: the one set with `hora` when set, else the world's clock, else
// `horaPadrao`. Searches come in pages of `tamanhoDaPagina`. Tests can still override any
// route on `servidor()` (the route added last wins) and read the request log there.
class JiraFalso {
public:
    using Transicao = MundoDoJira::Transicao;

    static constexpr const char* emailPadrao = "maquina@exemplo.test";
    static constexpr const char* tokenPadrao = "token-de-teste";
    static constexpr const char* cloudIdPadrao = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
    static constexpr const char* horaPadrao = "Thu, 17 Dec 2026 03:00:00 GMT";

    // `statuses`: the workflow in order (new cards start in the first). Unless `transicoes`
    // says otherwise, each status has a transition to every other one, with the id
    // (index + 1) * 10 + 1 of the target ("11", "21", ...).
    // A world of its own.
    explicit JiraFalso(std::string projeto = "AB",
                       std::vector<std::string> statuses = {"A Fazer", "Em Andamento", "Em Revisão", "Concluído"});
    // Serves a shared world.
    explicit JiraFalso(std::shared_ptr<MundoDoJira> mundo);
    JiraFalso(const JiraFalso&) = delete;
    JiraFalso& operator=(const JiraFalso&) = delete;

    const std::shared_ptr<MundoDoJira>& mundo() const noexcept { return mundo_; }

    ServidorFalso& servidor() { return servidor_; }
    std::string site() const { return servidor_.endereco(); }
    std::shared_ptr<RedeCurl> rede() const { return servidor_.rede(); }
    // Settings that point the gateway prefix at this server.
    AjustesDoJira ajustes() const;
    // A client on the site with the default credential and the given clock (none: a test clock
    // of its own, so retry waits cost nothing).
    std::shared_ptr<Jira> cliente(std::shared_ptr<Relogio> relogio = nullptr, std::vector<std::string> somente = {}) const;

    // --- credential and addresses ---
    void credenciais(std::string email, std::string token);
    void aceitarNoSite(bool aceitar);
    void aceitarNoGateway(bool aceitar);
    void cloudId(std::string id);
    // The "Date" header of every answer, as given (whatever the world's clock says); nothing
    // sends none.
    void hora(std::optional<std::string> valor);
    // The world's server clock follows `relogio` plus `desvio`, and the "Date" header with it
    // (a header set with `hora` is dropped).
    void relogio(std::shared_ptr<const Relogio> relogio, std::chrono::seconds desvio = {});
    // The world's visibility lag (MundoDoJira::atraso).
    void atraso(int leituras);
    // The next `vezes` REST requests get `status` before anything else is looked at.
    void recusar(int status, int vezes = 1, std::optional<std::string> retryAfter = std::nullopt,
                 std::string corpo = R"({"errorMessages":["recusado pelo teste"]})");

    // --- project state ---
    // Adds or replaces a card; `campos` are its "fields". A missing status gets the first one.
    void card(std::string chave, nlohmann::json campos = nlohmann::json::object());
    // Adds a task in the first status, with a title and a plain-text description.
    void tarefa(std::string chave, const std::string& titulo, const std::string& descricao = "Descrição do card.");
    std::optional<nlohmann::json> campos(const std::string& chave) const;
    std::optional<std::string> status(const std::string& chave) const;
    std::vector<std::string> chaves() const;
    void transicoes(const std::string& deStatus, std::vector<Transicao> transicoes);
    // Status names counted as done: left out of searches (default: the last workflow status).
    void concluidos(std::vector<std::string> nomes);
    // Issues per page of a search (never more than the request's "maxResults").
    void tamanhoDaPagina(int n);
    // Adds a comment as if a person wrote it; gives its id.
    std::string comentario(const std::string& chave, nlohmann::json corpoAdf, std::string autor = "Ana");
    // The card's comments, oldest first, as Jira keeps them.
    std::vector<nlohmann::json> comentarios(const std::string& chave) const;

private:
    struct Recusa {
        int status = 0;
        std::optional<std::string> retryAfter;
        std::string corpo;
    };

    using Operacao = std::function<RespostaFalsa(const PedidoRecebido&)>;
    void rest(const std::string& metodo, const std::string& resto, Operacao operacao);
    RespostaFalsa atenderRest(const PedidoRecebido& pedido, const Operacao& operacao);

    RespostaFalsa buscar(const PedidoRecebido& p);
    RespostaFalsa listarTransicoes(const PedidoRecebido& p);
    RespostaFalsa mover(const PedidoRecebido& p);
    RespostaFalsa listarComentarios(const PedidoRecebido& p);
    RespostaFalsa comentar(const PedidoRecebido& p);
    RespostaFalsa apagarComentario(const PedidoRecebido& p);
    RespostaFalsa criar(const PedidoRecebido& p);
    RespostaFalsa lerCard(const PedidoRecebido& p);
    RespostaFalsa statusDoProjeto(const PedidoRecebido& p);

    const std::shared_ptr<MundoDoJira> mundo_;

    mutable std::mutex mutex_;
    std::string autorizacao_;
    bool aceitaSite_ = true;
    bool aceitaGateway_ = true;
    std::string cloudId_ = cloudIdPadrao;
    bool horaDada_ = false;  // `hora` was set: its header wins over the world's clock
    std::optional<std::string> hora_;
    std::deque<Recusa> recusas_;
    int tamanhoDaPagina_ = 100;

    // Last: destroyed first, so no route runs on a half-destroyed fake.
    ServidorFalso servidor_;
};

}  // namespace zentrivo::teste

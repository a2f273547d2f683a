#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Apoio/ServidorFalso.hpp"
#include "Nucleo/Jira/Jira.hpp"

namespace zentrivo::teste {

// The ErroDoJira that `f` throws; nothing when it returns.
template <typename F>
std::optional<ErroDoJira> erroDe(F&& f) {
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
// set. Cards keep their fields as Jira sends them; comments get numeric ids from 10001 and are
// kept oldest first; moves follow the workflow's transitions. Every REST answer carries the
// "Date" header set with `hora`. Tests can still override any route on `servidor()` (the route
// added last wins) and read the request log there.
class JiraFalso {
public:
    struct Transicao {
        std::string id;
        std::string para;
    };

    static constexpr const char* emailPadrao = "maquina@exemplo.test";
    static constexpr const char* tokenPadrao = "token-de-teste";
    static constexpr const char* cloudIdPadrao = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
    static constexpr const char* horaPadrao = "Thu, 17 Dec 2026 03:00:00 GMT";

    // `statuses`: the workflow in order (new cards start in the first). Unless `transicoes`
    // says otherwise, each status has a transition to every other one, with the id
    // (index + 1) * 10 + 1 of the target ("11", "21", ...).
    explicit JiraFalso(std::string projeto = "AB",
                       std::vector<std::string> statuses = {"A Fazer", "Em Andamento", "Em Revisão", "Concluído"});
    JiraFalso(const JiraFalso&) = delete;
    JiraFalso& operator=(const JiraFalso&) = delete;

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
    // The "Date" header of every answer; nothing sends none.
    void hora(std::optional<std::string> valor);
    // The next `vezes` REST requests get `status` before anything else is looked at.
    void recusar(int status, int vezes = 1, std::optional<std::string> retryAfter = std::nullopt,
                 std::string corpo = R"({"errorMessages":["recusado pelo teste"]})");

    // --- project state ---
    // Adds or replaces a card; `campos` are its "fields". A missing status gets the first one.
    void card(std::string chave, nlohmann::json campos = nlohmann::json::object());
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
    struct Card {
        std::string chave;
        std::int64_t id = 0;
        nlohmann::json campos;
        std::vector<nlohmann::json> comentarios;
    };
    struct Recusa {
        int status = 0;
        std::optional<std::string> retryAfter;
        std::string corpo;
    };

    using Operacao = std::function<RespostaFalsa(const PedidoRecebido&)>;
    void rest(const std::string& metodo, const std::string& resto, Operacao operacao);
    RespostaFalsa atenderRest(const PedidoRecebido& pedido, const Operacao& operacao);

    // Unlocked helpers (callers hold mutex_).
    Card* achar(const std::string& chave);
    const Card* achar(const std::string& chave) const;
    std::vector<Transicao> transicoesDe(const std::string& status) const;
    nlohmann::json comentarioNovo(nlohmann::json corpo, const std::string& autor);

    RespostaFalsa buscar(const PedidoRecebido& p);
    RespostaFalsa listarTransicoes(const PedidoRecebido& p);
    RespostaFalsa mover(const PedidoRecebido& p);
    RespostaFalsa listarComentarios(const PedidoRecebido& p);
    RespostaFalsa comentar(const PedidoRecebido& p);
    RespostaFalsa apagarComentario(const PedidoRecebido& p);
    RespostaFalsa criar(const PedidoRecebido& p);
    RespostaFalsa lerCard(const PedidoRecebido& p);
    RespostaFalsa statusDoProjeto(const PedidoRecebido& p);

    mutable std::mutex mutex_;
    const std::string projeto_;
    const std::vector<std::string> workflow_;
    std::string autorizacao_;
    bool aceitaSite_ = true;
    bool aceitaGateway_ = true;
    std::string cloudId_ = cloudIdPadrao;
    std::optional<std::string> hora_ = std::string(horaPadrao);
    std::deque<Recusa> recusas_;
    std::vector<Card> cards_;
    std::map<std::string, std::vector<Transicao>> transicoes_;
    std::vector<std::string> concluidos_;
    int tamanhoDaPagina_ = 100;
    std::int64_t proximoComentario_ = 10001;
    std::int64_t proximoCard_ = 10000;
    int proximaChave_ = 1;

    // Last: destroyed first, so no route runs on a half-destroyed fake.
    ServidorFalso servidor_;
};

}  // namespace zentrivo::teste

#pragma once

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/ServidorFalso.hpp"
#include "Nucleo/Teams/Teams.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace zentrivo {

// Readable failures in test output.
inline void PrintTo(const ErroDoTeams& erro, std::ostream* saida) {
    *saida << "ErroDoTeams(\"" << erro.description() << "\", " << (erro.loginNecessario() ? "true" : "false") << ")";
}

}  // namespace zentrivo

namespace zentrivo::teste {

// The Microsoft identity platform and Microsoft Graph on the loopback HTTPS test server,
// reached through the real client (point it here with ajustes()).
//
// Identity, under "/<tenant>/oauth2/v2.0/": "devicecode" answers the device code of the
// configured tenant and client; "token" plays the device-code polls from a script and the
// refresh-token grant. Tokens it hands out are "acesso-N" and "renovacao-N"; only those are
// accepted afterwards (refresh grants and Graph's bearer).
//
// Graph, under "/v1.0": "/me", "/me/chats" (paged with absolute next links back to this
// server) and "POST /chats/{id}/messages" (kept for postadas()). A missing or unknown bearer
// gets 401. Tests can still override any route on servidor() (the route added last wins).
class MicrosoftFalsa {
public:
    static constexpr const char* tenant = "tenant-teste";
    static constexpr const char* clientId = "cliente-teste";
    static constexpr const char* codigoDoDispositivo = "dispositivo-123";
    static constexpr const char* codigoDaPessoa = "ABCD-1234";

    struct Postada {
        std::string chat;      // decoded chat id of the path
        std::string alvo;      // the request target as sent (still encoded)
        nlohmann::json corpo;  // the JSON body
    };

    MicrosoftFalsa();
    MicrosoftFalsa(const MicrosoftFalsa&) = delete;
    MicrosoftFalsa& operator=(const MicrosoftFalsa&) = delete;

    ServidorFalso& servidor() { return servidor_; }
    std::shared_ptr<RedeCurl> rede() const { return servidor_.rede(); }
    // Addresses pointing at this server; `relogio` as given.
    AjustesDoTeams ajustes(std::function<RelogioContinuo::time_point()> relogio = {}) const;
    std::string enderecoDoGraph(std::string_view caminho = "") const;
    // Settings for this tenant and client, machine "maquina-teste", with the given chats.
    static ConfiguracaoDoTeams configuracao(std::map<std::string, ConfiguracaoDoTeams::Chat> chats = {});

    // --- Identity ---
    // Replaces the device-code answer (default: codes, verification_uri, interval 5, expires_in 900).
    void respostaDoCodigo(int status, nlohmann::json corpo);
    // Answers of the next device-code polls, in order: an OAuth error code
    // ("authorization_pending", "slow_down", "expired_token" ...) or "ok". When the script
    // runs out, polls succeed.
    void polls(std::vector<std::string> respostas);
    // "scope" of token answers (default: the full scope); nothing leaves it out.
    void escopoConcedido(std::optional<std::string> escopo);
    // "expires_in" of token answers (default 3599); a null value leaves it out.
    void validade(nlohmann::json expiresIn);
    // Whether a refresh grant hands out a new refresh token (default: no).
    void girarRenovacao(bool girar);
    // While set, refresh grants answer 400 with this "error" code.
    void recusarRenovacao(std::optional<std::string> erro);
    // A refresh token the fake accepts (for the test's secret store).
    std::string novaRenovacao();
    std::size_t renovacoesPedidas() const;

    // --- Graph ---
    void conta(nlohmann::json me);
    // A chat of the signed-in account; kept in order.
    void chat(std::string id, std::string topico);
    // Chats per page of "/me/chats" (never more than "$top").
    void tamanhoDaPagina(int n);
    // Whether a posted message gets an "id" in the answer (default: yes).
    void postagemComId(bool comId);
    std::vector<Postada> postadas() const;
    // "value" of GET /chats/{chat}/members.
    void membros(std::string chat, nlohmann::json valor);
    // The pages of GET /chats/{chat}/messages, each an array of messages, served as given for
    // "$orderby=createdDateTime desc"; with no order asked (or "lastModifiedDateTime desc") the
    // same messages come newest change first (lastModifiedDateTime, else createdDateTime) in
    // pages of the same sizes, as Graph does. Every page but the last links to the next one
    // ("$skiptoken" = its index), keeping the order asked; another order gets 400.
    void mensagens(std::string chat, std::vector<nlohmann::json> paginas);
    // Message pages served so far.
    std::size_t paginasServidas() const;

    // --- Drive items ---
    // Files by drive id and decoded path below the root ("agentes/a b/c.txt"), all needing
    // the bearer: "PUT /drives/{d}/root:/{path}:/content" stores (201, or 200 on replace),
    // "GET /drives/{d}/root:/{path}" gives the item with a "@microsoft.graph.downloadUrl" on
    // this server ("/download", which takes no bearer), "DELETE" removes (204, 404 when missing).
    void arquivo(std::string drive, std::string caminho, std::string conteudo);
    std::optional<std::string> arquivo(const std::string& drive, const std::string& caminho) const;

private:
    RespostaFalsa identidade(const PedidoRecebido& p, bool codigo);
    RespostaFalsa tokens();
    bool autorizado(const PedidoRecebido& p) const;

    mutable std::mutex mutex_;
    int statusDoCodigo_ = 200;
    nlohmann::json respostaDoCodigo_;
    std::deque<std::string> polls_;
    std::optional<std::string> escopo_;
    nlohmann::json validade_ = 3599;
    bool girar_ = false;
    std::optional<std::string> recusarRenovacao_;
    std::set<std::string> renovacoes_;
    std::set<std::string> acessos_;
    int emitidos_ = 0;
    std::size_t renovacoesPedidas_ = 0;
    nlohmann::json me_;
    std::vector<std::pair<std::string, std::string>> chats_;
    int tamanhoDaPagina_ = 50;
    bool postagemComId_ = true;
    std::vector<Postada> postadas_;
    std::map<std::string, nlohmann::json> membros_;
    std::map<std::string, std::vector<nlohmann::json>> mensagens_;
    std::size_t paginasServidas_ = 0;
    std::map<std::pair<std::string, std::string>, std::string> arquivos_;

    ServidorFalso servidor_;  // last: its routes use the state above
};

// The ErroDoTeams that `f` throws (a test failure when it throws none).
template <typename F>
ErroDoTeams falhaDe(F&& f) {
    try {
        f();
    } catch (const ErroDoTeams& e) {
        return e;
    }
    ADD_FAILURE() << "no ErroDoTeams thrown";
    return ErroDoTeams("");
}

// A Teams client on a MicrosoftFalsa: a secret store in memory, a wait that returns at once
// and records the seconds, and a fake continuous clock that the waits move forward.
class TeamsDeTeste {
public:
    explicit TeamsDeTeste(MicrosoftFalsa& microsoft, ConfiguracaoDoTeams configuracao = MicrosoftFalsa::configuracao());

    Teams& operator*() const { return *teams; }
    Teams* operator->() const { return teams.get(); }

    // Stores a refresh token the fake accepts, as a finished sign-in would.
    void logar();
    std::vector<std::int64_t> esperas() const;
    void avancar(std::int64_t segundos);

    std::shared_ptr<CofreEmMemoria> cofre = std::make_shared<CofreEmMemoria>();
    MicrosoftFalsa& microsoft;
    std::shared_ptr<Teams> teams;

private:
    struct Estado {
        mutable std::mutex mutex;
        std::vector<std::int64_t> esperas;
        std::int64_t segundos = 1000;
    };
    std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
};

}  // namespace zentrivo::teste

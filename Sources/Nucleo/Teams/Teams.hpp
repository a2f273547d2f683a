#pragma once

#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Base/RelogioContinuo.hpp"
#include "Nucleo/Plataforma/ChamadaHttp.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"
#include "Nucleo/Registros/MensagemDoChat.hpp"
#include "Nucleo/Teams/ConfiguracaoDoTeams.hpp"
#include "Nucleo/Teams/ErroDoTeams.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrivo {

// The answer to a device-code request: the setup assistant shows `codigoDaPessoa` and
// `endereco`, then hands the record back to aguardarLogin. `codigoDoDispositivo` is a
// credential until the sign-in ends: never show, log or store it.
struct CodigoDeLogin {
    std::string codigoDoDispositivo;
    std::string codigoDaPessoa;
    std::string endereco;
    std::int64_t intervalo = 5;  // seconds between polls
    std::int64_t expiraEm = 900;  // life of the code in seconds

    bool operator==(const CodigoDeLogin&) const = default;
};

// The Teams half of the Teams and SharePoint check.
struct SituacaoDoTeams {
    std::optional<std::string> conta = std::nullopt;  // absent when reading the account failed
    std::map<std::string, std::string> chats = {};    // "agentes", "fila" -> "ok" or the failure's text
    std::optional<std::string> erro = std::nullopt;   // the account failure's text

    bool operator==(const SituacaoDoTeams&) const = default;
};

// Vendor addresses (Microsoft's published ones by default; tests point them at the fake) and
// the owner's stop token.
struct AjustesDoTeams {
    // The identity platform; the tenant follows it directly.
    std::string identidade = "https://login.microsoftonline.com/";
    // Microsoft Graph v1.0, without a trailing "/".
    std::string graph = "https://graph.microsoft.com/v1.0";
    // The general device-login page, shown when the device-code answer names none.
    std::string paginaDeLogin = "https://microsoft.com/devicelogin";
    // Cancels requests in flight, retry waits and the sign-in poll.
    std::stop_token parar = {};
};

// The client of the Microsoft identity platform and of Microsoft Graph: device-code sign-in,
// access tokens from the stored refresh token, Graph calls with retries, and the two Teams
// chats of a project ("agentes" and "fila").
//
// Thread-safe and re-entrant: the lock covers only the cached token, the chats found by name
// and the sign-in flag, never a request, a wait or an injected closure. While one caller waits
// (a poll, a retry, a request) others proceed; two callers finding no valid token at once both
// refresh, and the later answer wins the cache. Hold it in a std::shared_ptr (avisador needs one).
class Teams : public std::enable_shared_from_this<Teams> {
public:
    // (event name, HTML fragment): posts the notice, never fails, gives nothing.
    using Avisador = std::function<void(const std::string& evento, const std::string& html)>;
    // Reads the "fila" chat since the moment given; fails as lerMensagens does.
    using Leitor = std::function<std::vector<MensagemDoChat>(Instante desde)>;

    // The signed-in account (`email` is its sign-in name).
    struct Conta {
        std::optional<std::string> id = std::nullopt;
        std::optional<std::string> nome = std::nullopt;
        std::optional<std::string> email = std::nullopt;

        bool operator==(const Conta&) const = default;
    };

    static constexpr std::string_view itemDoLogin = ItensDoCofre::teamsLogin;
    // The delegated permissions asked in both grants (offline_access gives the refresh token).
    static constexpr std::string_view escopo = "ChatMessage.Send Chat.Read User.Read Files.ReadWrite.All offline_access";

    // The channel of each kind of notice; any other event goes to "agentes".
    static const std::map<std::string, std::string, std::less<>>& rotas();
    static std::string canalDoEvento(std::string_view evento);

    // The retries of Graph calls: 429 and 502-504, at most 3 requests, Retry-After or
    // 2^attempt seconds, at most 30.
    static PoliticaHttp politicaDoGraph();

    // The short text of a failed Graph answer: its "error"."message", else the first 200 bytes
    // of the body as UTF-8 (invalid sequences replaced).
    static std::string detalhe(std::string_view corpo);

    // No network. Transport and clock are required (std::invalid_argument without them): waits
    // go through the clock, and the access-token expiry reads its continuous time.
    Teams(ConfiguracaoDoTeams configuracao, std::shared_ptr<Cofre> cofre, std::shared_ptr<Rede> rede,
          std::shared_ptr<Relogio> relogio, AjustesDoTeams ajustes = {});
    Teams(const Teams&) = delete;
    Teams& operator=(const Teams&) = delete;

    const ConfiguracaoDoTeams& configuracao() const noexcept { return configuracao_; }
    // The Graph base address in use (no trailing "/").
    const std::string& baseDoGraph() const noexcept { return graph_; }
    // The call core (the SharePoint writer sends and waits through it too).
    const ChamadaHttp& http() const noexcept { return http_; }
    // True once the client found that the person must sign in to Microsoft again.
    bool loginNecessario() const;

    // --- Sign-in ---

    // Starts a device-code sign-in.
    CodigoDeLogin pedirCodigo();
    // Polls until the person signed in (or the code's life is used up), then stores the refresh
    // token, caches the access token and forgets the chats found by name.
    void aguardarLogin(const CodigoDeLogin& codigo);
    // A valid access token: the cached one, else one from the stored refresh token.
    std::string token();

    // --- Transport ---

    // Sends one request through the call core with `politica` (default: no retry); gives
    // whatever HTTP answer came. No answer (a stop included) becomes
    // "sem conexão com a Microsoft (<kind>)", the kind being the network failure's label.
    RespostaHttp mandar(const PedidoHttp& pedido, const PoliticaHttp& politica = {});

    // --- Graph ---

    // True when `endereco` lies under the Graph base: only such addresses get the token and
    // are followed as next links.
    bool sobOGraph(std::string_view endereco) const;
    // One authenticated Graph call. `caminho` is a path below the Graph base ("/me") or an
    // absolute address under it. 429 and 502-504 are retried (at most 3 requests; Retry-After
    // or 2^attempt seconds, at most 30); any other status outside 2xx fails. Gives the answer
    // as an object (empty for an empty or non-object body).
    nlohmann::json graph(std::string_view metodo, std::string_view caminho,
                         const std::optional<nlohmann::json>& corpo = std::nullopt);

    Conta eu();
    // The chat id of "agentes" or "fila": the configured id, else the chat found by name
    // among the account's chats (cached by the configured name).
    std::string acharChat(std::string_view canal);
    // Posts the HTML fragment, after the machine's signature line, to the channel's chat;
    // gives the new message's id when Graph tells it.
    std::optional<std::string> enviar(std::string_view canal, std::string_view html);
    // Posts a notice to its event's channel; logs and gives false on any failure.
    bool publicar(std::string_view evento, std::string_view html) noexcept;
    // publicar as a closure that keeps this client alive.
    Avisador avisador();

    // --- Chat replies ---

    // People's messages in the channel's chat created strictly after `desde`, oldest first:
    // the machine's own signed messages, applications, deletions and system events are left
    // out. Pages are followed (at most 10, only under the Graph base) until one reaches
    // `desde`; without `desde` only the first page is read. Any failed call fails the whole
    // reading. A sender counts as approver or validator by a non-empty e-mail from the chat's
    // member list or by a non-empty user id equal to the person's.
    std::vector<MensagemDoChat> lerMensagens(std::optional<Instante> desde, std::string_view canal);
    // lerMensagens of "fila" as a closure that keeps this client alive.
    Leitor leitor();
    // The signed-in account and whether both chats can be found; never fails, posts nothing.
    SituacaoDoTeams situacao() noexcept;

private:
    std::string tokenValido();
    std::pair<long, nlohmann::json> formulario(std::string_view segmento, std::map<std::string, std::string> campos);
    void guardarAcesso(const nlohmann::json& resposta, RelogioContinuo::time_point agora);
    RelogioContinuo::time_point agora() const;
    std::string chatDoCanal(std::string_view canal);
    void marcarLogin(bool necessario);

    struct Acesso {
        std::string token;
        RelogioContinuo::time_point ate;
    };

    const ConfiguracaoDoTeams configuracao_;
    const std::shared_ptr<Cofre> cofre_;
    const ChamadaHttp http_;
    const std::string identidade_;
    const std::string graph_;
    const std::string paginaDeLogin_;

    mutable std::mutex mutex_;
    std::optional<Acesso> acesso_;
    std::map<std::string, std::string, std::less<>> chatsAchados_;
    bool loginNecessario_ = false;
};

// The wait before the next Graph attempt after `status` on attempt `tentativa` (1-based), by
// Teams::politicaDoGraph: nothing when the answer is not retried (another status, or the third
// attempt); otherwise Retry-After when it is a whole decimal number (sign allowed), else
// 2^tentativa; at most 30. A value of 0 or less means: retry at once.
std::optional<std::int64_t> esperaDoGraph(long status, const std::optional<std::string>& retryAfter, int tentativa);

}  // namespace zentrivo

#pragma once

#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Chamadas/PedidoHTTP.hpp"
#include "Nucleo/Registros/Comando.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace zentrivo {

// The signed command API behind the command listener: routes a request, proves it was signed
// with the machine's command key within 60 seconds of the clock and not replayed within 600,
// checks a command against the contract and hands it to the executor. The key comes from memory
// (the link to the Portal holds it), and only after the cheap checks, so no request reaches the
// secret store. Safe to call from several threads: only the replay set is shared.
class Chamadas {
public:
    static constexpr std::string_view situacao = "/vq/v1/situacao";
    static constexpr std::string_view comandos = "/vq/v1/comandos";
    // The command key (base64url text) as the link holds it in memory; nothing without a link or
    // a key. Called per signed request: it must not block.
    using Chave = std::function<std::optional<std::string>()>;

    struct Resposta {
        int status = 200;
        std::string corpo;
        bool operator==(const Resposta&) const = default;
    };

    // `inicio` is read from the clock here: requests stamped before it are refused.
    Chamadas(std::string maquina, std::string projeto, Chave chave, std::shared_ptr<Comandada> alvo,
             std::shared_ptr<Relogio> relogio);

    // The answer to one parsed request; never throws. `parar` reaches the executor.
    Resposta atender(const PedidoHTTP& pedido, std::stop_token parar = {});

    // Nothing when the request is signed, fresh and new (its id is then remembered); else 401 or
    // 409.
    std::optional<int> conferir(const PedidoHTTP& pedido);

    // What a command body gave: the answer's status and object, and its "acao" as read (cut to
    // 40 characters; empty when the body has none), for the log line.
    struct Atendido {
        int status = 200;
        nlohmann::json resposta;
        std::string acao;
    };
    // Reads a command body once, checks it against the contract and runs it.
    Atendido comando(std::string_view corpo, std::string_view id, std::stop_token parar = {});

    // "v1=" and the lower-case hex HMAC-SHA256 of the signed text; nothing when the key (base64url
    // text) does not decode to at least one byte.
    static std::optional<std::string> assinatura(std::string_view chave, std::string_view metodo, std::string_view caminho,
                                                 std::string_view momento, std::string_view id, std::string_view corpo);
    // Constant-time comparison of two texts.
    static bool iguais(std::string_view a, std::string_view b) noexcept;
    // The object written with sorted keys and "/" escaped; "{}" when it cannot be written.
    static Resposta json(int status, const nlohmann::json& objeto);

private:
    std::pair<int, nlohmann::json> cumprir(const nlohmann::json& c, std::string_view id, std::stop_token parar);

    const std::string maquina_;
    const std::string projeto_;
    const Chave chave_;
    const std::shared_ptr<Comandada> alvo_;
    const std::shared_ptr<Relogio> relogio_;
    const Instante inicio_;

    // Guards the replay set: pruning, the test and the insertion happen under it together, so of
    // two requests with one id exactly one is accepted. The ids by time, oldest first, so pruning
    // stops at the first one still fresh; and the same ids for the lookup.
    std::mutex trava_;
    std::multimap<Instante, std::string> porMomento_;
    std::set<std::string, std::less<>> vistos_;
};

}  // namespace zentrivo

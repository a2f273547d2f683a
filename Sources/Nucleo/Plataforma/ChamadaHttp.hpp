#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Plataforma/Rede.hpp"

namespace zentrivo {

// When and how long a client waits before sending a request again. A value: each client keeps
// its own (the default is the no-retry case: one request, every answer returned).
struct PoliticaHttp {
    // Statuses answered by another attempt; any other status is returned at once.
    std::vector<long> retentar = {};
    // Requests at most, the first included.
    int tentativas = 1;
    // A whole-second Retry-After (`segundosDoRetryAfter`) sets the wait when it is present.
    bool lerRetryAfter = false;
    // The wait without a usable Retry-After; absent: 2^attempt seconds.
    std::optional<std::int64_t> esperaFixa = std::nullopt;
    // The wait at most, in seconds (also caps a Retry-After).
    std::int64_t teto = 86'400;

    // Seconds before the next attempt after `status` answered attempt `tentativa` (1-based);
    // nothing when that answer is final. Zero or less: retry at once.
    std::optional<std::int64_t> espera(long status, const std::optional<std::string>& retryAfter, int tentativa) const;
};

// A Retry-After value as whole decimal seconds with an optional sign and nothing around it,
// fitting in 64 bits; anything else (an HTTP date included) gives nothing.
std::optional<std::int64_t> segundosDoRetryAfter(std::string_view valor);

// The one call core over the transport, shared by every client of a remote HTTP API.
//
// Contract of `chamar`:
// - the request is sent through the transport with the core's stop token, or with the one
//   given to the call (a client whose callers each bring their own stop);
// - an answer whose status the policy retries, on an attempt before the last, is followed by a
//   wait of `politica.espera(...)` through the clock's stop-aware wait, then the same request
//   is sent again; every other answer, whatever its status, is returned for the client to judge;
// - `aoResponder` (when given) sees every answer, retried ones included, before the decision;
// - no HTTP answer: the transport's ErroDeRede passes through; a stop during a wait is
//   ErroDeRede(FalhaDeRede::cancelado), as a stop during a request is. Clients word these from
//   the kind (`nomeDaFalha`), never from a type name.
// Safe to use from several threads at once; holds no lock.
class ChamadaHttp {
public:
    // Both collaborators are required: a client never builds a transport or a clock of its own.
    // Throws std::invalid_argument when one is missing.
    ChamadaHttp(std::shared_ptr<Rede> rede, std::shared_ptr<Relogio> relogio, std::stop_token parar = {});

    RespostaHttp chamar(PedidoHttp pedido, const PoliticaHttp& politica,
                        const std::function<void(const RespostaHttp&)>& aoResponder = {}) const;
    // The same with this call's own stop token in place of the core's, for the request and
    // every wait between attempts.
    RespostaHttp chamar(PedidoHttp pedido, const PoliticaHttp& politica, std::stop_token parar,
                        const std::function<void(const RespostaHttp&)>& aoResponder = {}) const;

    // The stop-aware wait of the clients' own polls (false: stopped).
    bool esperarSegundos(std::int64_t segundos) const;
    Relogio& relogio() const noexcept { return *relogio_; }
    const std::stop_token& parar() const noexcept { return parar_; }

private:
    std::shared_ptr<Rede> rede_;
    std::shared_ptr<Relogio> relogio_;
    std::stop_token parar_;
};

// An answer body read as JSON with invalid UTF-8 repaired first, so that one bad byte does not
// lose the whole answer.
namespace CorpoHttp {
// Strict: an object or an array, the empty body as an empty object; throws
// otherwise (as Json::lerEstrito: Json::ErroDeJson).
nlohmann::json estrito(const std::string& corpo);
// Anything but an object gives the empty object.
nlohmann::json objetoOuVazio(const std::string& corpo);
}  // namespace CorpoHttp

}  // namespace zentrivo

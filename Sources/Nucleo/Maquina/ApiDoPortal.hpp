#pragma once

#include "Nucleo/Plataforma/ChamadaHttp.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

// What every call of the machine to the Portal shares: the request's time limit, the Portal's
// retry policy (none), addresses under the Portal's own path, the machine
// credential and the wording of a call without an answer.
namespace zentrivo::ApiDoPortal {

// The base path of the integration API.
inline constexpr std::string_view base = "/api/integracoes/v1";
inline constexpr std::chrono::seconds tempo{10};

// Throws ErroDoPortal "o endereço do Portal precisa começar com https://" unless `portal` is a
// valid address whose scheme, compared without case, is https.
void exigirHttps(std::string_view portal);

// Portal calls are sent once; every answer goes back to the caller.
const PoliticaHttp& politica();

// `caminho` (starting with "/") under the Portal address, which keeps a path of its own.
std::string endereco(std::string_view portal, std::string_view caminho);

// The machine credential of the pairing. Throws ErroDoPortal "token do Portal não guardado no
// cofre ('velquora-portal')" when it is missing or empty.
std::string credencial(Cofre& cofre);

// Sends `pedido` once through the call core with `parar`. No answer at all (a stop included)
// throws ErroDoPortal "sem rede: Portal inacessível"; every status is returned.
RespostaHttp enviar(const ChamadaHttp& http, PedidoHttp pedido, std::stop_token parar);

}  // namespace zentrivo::ApiDoPortal

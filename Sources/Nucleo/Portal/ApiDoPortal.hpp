#pragma once

#include "Nucleo/Plataforma/ChamadaHttp.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// What every call of the machine to the Portal shares: the request's time limit, the Portal's
// retry policy (none), addresses under the Portal's own path, the machine
// credential and the wording of a call without an answer; and the helpers the Portal clients
// share (clean text, JSON objects, credential marks, random texts, the pairing check).
namespace zentrivo::ApiDoPortal {

// The base path of the integration API.
inline constexpr std::string_view base = "/api/integracoes/v1";
inline constexpr std::chrono::seconds tempo{10};
// The application's name, as the Portal and the sign-in page show it.
inline constexpr std::string_view nomeDoApp = "Velquora Zentrivo";
// Scopes of a pairing, in sorted order.
inline constexpr std::array<std::string_view, 5> escopos{"eventos:enviar", "maquina:entrada", "projeto:ler", "prompts:ler",
                                                         "segredos:ler"};

// Removes control and format characters (Cc, Cf), trims spaces and tabs, keeps the first
// `limite` characters, trims again. Outside bytes are repaired first.
std::string limpo(std::string_view texto, std::size_t limite);
// The JSON object a text holds; nothing for anything else.
std::optional<nlohmann::json> objeto(std::string_view texto);
// The credential's fingerprint: the first 12 lower-case hexadecimal digits of its SHA-256.
std::string marca(std::string_view credencial);
// `bytes` secure random bytes as base64url without padding (48 bytes give 64 characters).
std::string aleatorio(std::size_t bytes);
// The PKCE S256 challenge of a verifier (43 characters).
std::string desafio(std::string_view verificador);
// The pairing test on its inputs: the "portal_pareamento" row, the stored machine credential
// and the device name.
bool pareamentoConfere(const std::optional<std::string>& linha, const std::optional<std::string>& credencial,
                       std::string_view dispositivo);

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

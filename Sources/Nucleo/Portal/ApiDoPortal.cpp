/*
 * Holds the steps shared by calls to the Portal: checking and joining its address, reading its
 * credential, sending a request, cleaning text and testing a stored pairing. The functions keep no
 * state between calls apart from one constant policy. A missing credential, an address without
 * https and a transport failure are all thrown as ErroDoPortal.
 */
#include "Nucleo/Portal/ApiDoPortal.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Portal/ErroDoPortal.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace zentrivo::ApiDoPortal {

void exigirHttps(std::string_view portal) {
    const bool https = portal.find(':') == 5 && Texto::iguaisSemCaixaAscii(portal.substr(0, 5), "https");
    if (!https || !enderecoValido(portal)) throw ErroDoPortal("o endereço do Portal precisa começar com https://");
}

const PoliticaHttp& politica() {
    static const PoliticaHttp semRepeticao{};
    return semRepeticao;
}

std::string endereco(std::string_view portal, std::string_view caminho) {
    while (!portal.empty() && portal.back() == '/') portal.remove_suffix(1);
    return std::string(portal) + std::string(caminho);
}

std::string credencial(Cofre& cofre) {
    auto lida = cofre.obter(ItensDoCofre::portal);
    if (!lida || lida->empty()) throw ErroDoPortal("token do Portal não guardado no cofre ('velquora-portal')");
    return std::move(*lida);
}

RespostaHttp enviar(const ChamadaHttp& http, PedidoHttp pedido, std::stop_token parar) {
    try {
        return http.chamar(std::move(pedido), politica(), std::move(parar));
    } catch (const ErroDeRede&) {
        throw ErroDoPortal("sem rede: Portal inacessível");
    }
}

std::string limpo(std::string_view texto, std::size_t limite) {
    const std::string semControles = Texto::semControles(Texto::reparado(texto));
    const std::string aparado = Texto::aparado(semControles, Texto::Espacos::semQuebras);
    // Trimmed a second time because the cut can leave a blank at the new end.
    return Texto::aparado(Texto::primeiros(aparado, limite), Texto::Espacos::semQuebras);
}

std::optional<nlohmann::json> objeto(std::string_view texto) {
    auto lido = Json::ler(texto);
    // Valid JSON that is not an object, such as a list or a number, also gives nothing.
    if (!lido || !lido->is_object()) return std::nullopt;
    return lido;
}

// A short mark of the credential, the first 12 hex digits (48 bits) of its SHA-256, which can be
// stored without storing the credential.
std::string marca(std::string_view credencial) { return Cripto::hex(Cripto::sha256(credencial)).substr(0, 12); }

std::string aleatorio(std::size_t bytes) { return Cripto::base64url(Cripto::aleatorios(bytes)); }

std::string desafio(std::string_view verificador) { return Cripto::base64url(Cripto::sha256(verificador)); }

bool pareamentoConfere(const std::optional<std::string>& linha, const std::optional<std::string>& credencial,
                       std::string_view dispositivo) {
    if (!linha) return false;
    const auto lido = objeto(*linha);
    if (!lido) return false;
    const auto token = Json::texto(*lido, "token");
    if (!token) return false;
    if (!credencial) return false;
    // An absent "maquina" compares unequal to any device, so it fails here as well.
    if (Json::texto(*lido, "maquina") != dispositivo) return false;
    const nlohmann::json* lista = Json::lista(*lido, "escopos");
    if (!lista) return false;
    std::vector<std::string> guardados;
    for (const auto& escopo : *lista) {
        auto texto = Json::texto(escopo);
        if (!texto) return false;
        guardados.push_back(std::move(*texto));
    }
    std::sort(guardados.begin(), guardados.end());
    // Sorting makes the stored order irrelevant, but `escopos` itself has to be in sorted order.
    // Lengths are compared too, so a missing, extra or repeated scope fails.
    if (!std::equal(guardados.begin(), guardados.end(), escopos.begin(), escopos.end())) return false;
    // "token" holds the mark and not the credential, so changing the credential in the vault ends
    // the match.
    return marca(*credencial) == *token;
}

}  // namespace zentrivo::ApiDoPortal

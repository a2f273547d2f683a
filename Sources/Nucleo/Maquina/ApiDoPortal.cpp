/*
 * Shared pieces of a Portal call: callers check the address once, join it with a path, read the
 * credential and send, and local failures come out as ErroDoPortal.
 */
#include "Nucleo/Maquina/ApiDoPortal.hpp"

#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Maquina/ErroDoPortal.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"

#include <utility>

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
        // An exception other than ErroDeRede passes through unchanged.
        return http.chamar(std::move(pedido), politica(), std::move(parar));
    } catch (const ErroDeRede&) {
        throw ErroDoPortal("sem rede: Portal inacessível");
    }
}

}  // namespace zentrivo::ApiDoPortal

#include "Nucleo/Maquina/LigacaoDaEsteira.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Maquina/ErroDoPortal.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace zentrivo {
namespace {

using nlohmann::json;

constexpr std::string_view baseDaApi = "/api/integracoes/v1";

bool https(std::string_view endereco) {
    const auto doisPontos = endereco.find(':');
    if (doisPontos == std::string_view::npos || doisPontos != 5) return false;
    for (std::size_t i = 0; i < 5; ++i)
        if ((endereco[i] | 0x20) != "https"[i]) return false;
    return true;
}

// The Portal's "message": a list's elements joined by "; ", or a text; else "HTTP <status>".
std::string mensagemDeErro(const json& resposta, long status) {
    if (const json* lista = Json::lista(resposta, "message")) {
        std::string juntas;
        bool primeiro = true;
        for (const json& item : *lista) {
            if (!primeiro) juntas += "; ";
            primeiro = false;
            juntas += item.is_string() ? item.get<std::string>() : Json::escrever(item, Json::Barras::escapadas);
        }
        return juntas;
    }
    return Json::texto(resposta, "message").value_or("HTTP " + std::to_string(status));
}

}  // namespace

LigacaoDaEsteira::LigacaoDaEsteira(std::string portal, std::shared_ptr<Cofre> cofre, std::shared_ptr<Rede> rede)
    : portal_(std::move(portal)), cofre_(std::move(cofre)), rede_(std::move(rede)) {
    if (!https(portal_) || !enderecoValido(portal_)) throw ErroDoPortal("o endereço do Portal precisa começar com https://");
    if (!cofre_ || !rede_) throw std::invalid_argument("LigacaoDaEsteira sem cofre ou rede");
}

json LigacaoDaEsteira::pedir(std::string_view metodo, std::string_view caminho, const Consulta& consulta,
                             const std::optional<std::string>& corpo, std::stop_token parar) {
    const std::optional<std::string> credencial = cofre_->obter(ItensDoCofre::portal);
    if (!credencial || credencial->empty()) throw ErroDoPortal("token do Portal não guardado no cofre ('velquora-portal')");

    std::string_view base = portal_;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    PedidoHttp pedido;
    pedido.metodo = std::string(metodo);
    pedido.url = std::string(base) + std::string(baseDaApi) + std::string(caminho);
    for (std::size_t i = 0; i < consulta.size(); ++i)
        pedido.url += (i == 0 ? "?" : "&") + Texto::codificadoParaUrl(consulta[i].first) + "=" +
                      Texto::codificadoParaUrl(consulta[i].second);
    pedido.tempoLimite = std::chrono::seconds(10);
    if (corpo) {
        pedido.cabecalhos.emplace_back("Content-Type", "application/json");
        pedido.corpo = *corpo;
    }
    pedido.cabecalhos.emplace_back("Authorization", "Bearer " + *credencial);
    pedido.parar = std::move(parar);

    RespostaHttp resposta;
    try {
        resposta = rede_->enviar(pedido);
    } catch (const ErroDeRede&) {
        throw ErroDoPortal("sem rede: Portal inacessível");
    }
    json objeto = resposta.corpo.empty() ? json::object() : Json::objetoOuVazio(Texto::reparado(resposta.corpo));
    if (resposta.status >= 200 && resposta.status <= 299) return objeto;
    throw ErroDoPortal(mensagemDeErro(objeto, resposta.status), resposta.status, resposta.cabecalho("Retry-After"));
}

EsteiraNoPortal esteiraNoPortal(std::string portal, std::string_view projeto, std::shared_ptr<Cofre> cofre,
                                std::shared_ptr<Rede> rede) {
    return EsteiraNoPortal(std::make_shared<LigacaoDaEsteira>(std::move(portal), std::move(cofre), std::move(rede)), projeto);
}

}  // namespace zentrivo

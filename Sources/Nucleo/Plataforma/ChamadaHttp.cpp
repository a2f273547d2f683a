#include "Nucleo/Plataforma/ChamadaHttp.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"

namespace zentrivo {

std::optional<std::int64_t> segundosDoRetryAfter(std::string_view valor) { return Texto::inteiroComSinal(valor); }

std::optional<std::int64_t> PoliticaHttp::espera(long status, const std::optional<std::string>& retryAfter,
                                                 int tentativa) const {
    if (tentativa < 1 || tentativa >= tentativas) return std::nullopt;
    if (std::find(retentar.begin(), retentar.end(), status) == retentar.end()) return std::nullopt;
    std::optional<std::int64_t> segundos;
    if (lerRetryAfter && retryAfter) segundos = segundosDoRetryAfter(*retryAfter);
    if (!segundos) segundos = esperaFixa ? *esperaFixa : (tentativa < 62 ? std::int64_t{1} << tentativa : teto);
    return std::min(*segundos, teto);
}

ChamadaHttp::ChamadaHttp(std::shared_ptr<Rede> rede, std::shared_ptr<Relogio> relogio, std::stop_token parar)
    : rede_(std::move(rede)), relogio_(std::move(relogio)), parar_(std::move(parar)) {
    if (!rede_) throw std::invalid_argument("cliente HTTP sem transporte");
    if (!relogio_) throw std::invalid_argument("cliente HTTP sem relógio");
}

RespostaHttp ChamadaHttp::chamar(PedidoHttp pedido, const PoliticaHttp& politica,
                                 const std::function<void(const RespostaHttp&)>& aoResponder) const {
    return chamar(std::move(pedido), politica, parar_, aoResponder);
}

RespostaHttp ChamadaHttp::chamar(PedidoHttp pedido, const PoliticaHttp& politica, std::stop_token parar,
                                 const std::function<void(const RespostaHttp&)>& aoResponder) const {
    pedido.parar = parar;
    for (int tentativa = 1;; ++tentativa) {
        RespostaHttp resposta = rede_->enviar(pedido);
        if (aoResponder) aoResponder(resposta);
        const auto espera = politica.espera(resposta.status, resposta.cabecalho("Retry-After"), tentativa);
        if (!espera) return resposta;
        const bool seguir = *espera > 0 ? relogio_->esperarSegundos(*espera, parar) : !parar.stop_requested();
        if (!seguir) throw ErroDeRede(FalhaDeRede::cancelado);
    }
}

bool ChamadaHttp::esperarSegundos(std::int64_t segundos) const { return relogio_->esperarSegundos(segundos, parar_); }

namespace CorpoHttp {

nlohmann::json estrito(const std::string& corpo) {
    if (corpo.empty()) return nlohmann::json::object();
    if (Texto::utf8Valido(corpo)) return Json::lerEstrito(corpo);
    return Json::lerEstrito(Texto::reparado(corpo));
}

nlohmann::json objetoOuVazio(const std::string& corpo) {
    if (Texto::utf8Valido(corpo)) return Json::objetoOuVazio(corpo);
    return Json::objetoOuVazio(Texto::reparado(corpo));
}

}  // namespace CorpoHttp

}  // namespace zentrivo

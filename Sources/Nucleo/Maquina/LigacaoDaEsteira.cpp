/*
 * Lets the story pipeline talk to the Portal by handing its requests to Ligacao::pedir, with the
 * address, secret store and transport fixed at construction.
 */
#include "Nucleo/Maquina/LigacaoDaEsteira.hpp"

#include "Nucleo/Portal/ApiDoPortal.hpp"
#include "Nucleo/Portal/Ligacao.hpp"

#include <stdexcept>
#include <utility>

namespace zentrivo {

LigacaoDaEsteira::LigacaoDaEsteira(std::string portal, std::shared_ptr<Cofre> cofre, std::shared_ptr<Rede> rede,
                                   std::shared_ptr<Relogio> relogio)
    : portal_(std::move(portal)), cofre_(std::move(cofre)), http_(std::move(rede), std::move(relogio)) {
    // The checks read the members, as the parameters were already moved from. The secret store
    // must be refused here because pedir dereferences it unchecked.
    ApiDoPortal::exigirHttps(portal_);
    if (!cofre_) throw std::invalid_argument("LigacaoDaEsteira sem cofre");
}

nlohmann::json LigacaoDaEsteira::pedir(std::string_view metodo, std::string_view caminho, const Consulta& consulta,
                                       const std::optional<std::string>& corpo, std::stop_token parar) {
    return Ligacao::pedir(metodo, caminho, consulta, corpo, portal_, *cofre_, http_, std::move(parar));
}

EsteiraNoPortal esteiraNoPortal(std::string portal, std::string_view projeto, std::shared_ptr<Cofre> cofre,
                                std::shared_ptr<Rede> rede, std::shared_ptr<Relogio> relogio) {
    // The pipeline object shares ownership of the link, so the caller need not keep it.
    return EsteiraNoPortal(
        std::make_shared<LigacaoDaEsteira>(std::move(portal), std::move(cofre), std::move(rede), std::move(relogio)), projeto);
}

}  // namespace zentrivo

#pragma once

#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Ciclo/EsteiraNoPortal.hpp"
#include "Nucleo/Plataforma/ChamadaHttp.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"

#include <memory>
#include <string>

namespace zentrivo {

// The story pipeline's calls of the Portal's integration API: the link's request
// (`Ligacao::pedir`: the machine credential, 10 s, sent once).
class LigacaoDaEsteira final : public PortalDaEsteira {
public:
    // Throws ErroDoPortal "o endereço do Portal precisa começar com https://" unless `portal`
    // is a valid https address (scheme in any case), std::invalid_argument without a secret
    // store, transport or clock.
    LigacaoDaEsteira(std::string portal, std::shared_ptr<Cofre> cofre, std::shared_ptr<Rede> rede,
                     std::shared_ptr<Relogio> relogio);

    nlohmann::json pedir(std::string_view metodo, std::string_view caminho, const Consulta& consulta,
                         const std::optional<std::string>& corpo, std::stop_token parar) override;

private:
    std::string portal_;
    std::shared_ptr<Cofre> cofre_;
    ChamadaHttp http_;
};

// The story pipeline's Portal side for a project, over `LigacaoDaEsteira`.
EsteiraNoPortal esteiraNoPortal(std::string portal, std::string_view projeto, std::shared_ptr<Cofre> cofre,
                                std::shared_ptr<Rede> rede, std::shared_ptr<Relogio> relogio);

}  // namespace zentrivo

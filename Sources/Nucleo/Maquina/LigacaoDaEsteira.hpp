#pragma once

#include "Nucleo/Ciclo/EsteiraNoPortal.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"

#include <memory>
#include <string>

namespace zentrivo {

// The story pipeline's calls of the Portal's integration API ("/api/integracoes/v1" under the
// Portal address), authorised with the machine credential of the pairing. Each call is sent
// once with a 10-second limit.
class LigacaoDaEsteira final : public PortalDaEsteira {
public:
    // Throws ErroDoPortal "o endereço do Portal precisa começar com https://" unless `portal`
    // is a valid https address (scheme in any case), std::invalid_argument without a secret
    // store or transport.
    LigacaoDaEsteira(std::string portal, std::shared_ptr<Cofre> cofre, std::shared_ptr<Rede> rede);

    // Throws ErroDoPortal: no credential stored, no answer ("sem rede: Portal inacessível"),
    // or a status outside 200-299 with the Portal's "message".
    nlohmann::json pedir(std::string_view metodo, std::string_view caminho, const Consulta& consulta,
                         const std::optional<std::string>& corpo, std::stop_token parar) override;

private:
    std::string portal_;
    std::shared_ptr<Cofre> cofre_;
    std::shared_ptr<Rede> rede_;
};

// The story pipeline's Portal side for a project, over `LigacaoDaEsteira`.
EsteiraNoPortal esteiraNoPortal(std::string portal, std::string_view projeto, std::shared_ptr<Cofre> cofre,
                                std::shared_ptr<Rede> rede);

}  // namespace zentrivo

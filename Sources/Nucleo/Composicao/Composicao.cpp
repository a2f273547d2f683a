#include "Nucleo/Composicao/Composicao.hpp"

#include <utility>

#include "Nucleo/Plataforma/AmbienteDoProcesso.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/CofreDoSistema.hpp"
#include "Nucleo/Plataforma/RedeCurl.hpp"
#include "Nucleo/Plataforma/RelogioDoSistema.hpp"

namespace zentrivo {

Composicao compor(AjustesDaComposicao ajustes) {
    Composicao c{.fuso = std::move(ajustes.fuso),
                 .ambiente = ajustes.ambiente ? std::move(*ajustes.ambiente) : ambienteDoProcesso()};
    c.relogio = ajustes.relogio ? std::move(ajustes.relogio) : std::make_shared<RelogioDoSistema>();
    c.rede = ajustes.autoridadeDeTeste
                 ? std::make_shared<RedeCurl>(RedeCurl::ParaTestes{.autoridadePem = std::move(*ajustes.autoridadeDeTeste)})
                 : std::make_shared<RedeCurl>();
    c.cofre = ajustes.cofre ? std::move(ajustes.cofre) : std::make_shared<CofreDoSistema>();
    const auto pasta = ajustes.pastaDeDados.empty() ? Arquivos::pastaDeDados() : std::move(ajustes.pastaDeDados);
    c.historico = std::make_shared<Historico>(pasta / Historico::arquivo, c.fuso);
    return c;
}

}  // namespace zentrivo

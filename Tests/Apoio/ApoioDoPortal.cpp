/*
 * Builds the session and the paired machine that Portal tests run on, wiring the real classes to
 * the fake Portal, one secret store, one history store and a test clock. A test of a paired
 * machine calls parear() to write the credential and its pairing row, then takes objects from
 * projeto() or ligacao() and checks estado() and pedidosA().
 */
#include "Apoio/ApoioDoPortal.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Portal/ApiDoPortal.hpp"

#include <httplib.h>

namespace zentrivo::teste {

SessaoDeTeste::SessaoDeTeste(std::optional<std::string> projeto, std::string dispositivo)
    : historico(std::make_shared<Historico>(pasta / "historico.sqlite")), rede(std::make_shared<RedeDesligavel>(portal.rede())) {
    // Built in the body, once the members it takes exist. The lambda reads `host` at each call, so
    // a test may change it later.
    sessao = std::make_unique<Sessao>(portal.endereco(), std::move(dispositivo), pasta / "dados", "1.4.2", std::move(projeto), cofre,
                                      historico, rede, relogio, [this] { return host; });
}

ResultadoDaEntrada SessaoDeTeste::entrarSemNavegador() {
    // The sign-in address carries the challenge, return address and state. The fake trades the
    // first two for a code, and concluir() gets that code with the same state, as a browser's
    // return would.
    const auto itens = itensDaUrl(sessao->comecar(4321));
    std::map<std::string, std::string> porNome(itens.begin(), itens.end());
    const std::string codigo = portal.autorizar(porNome["code_challenge"], porNome["redirect_uri"]);
    return sessao->concluir({{"code", codigo}, {"state", porNome["state"]}});
}

MaquinaNoPortal::MaquinaNoPortal()
    : historico(std::make_shared<Historico>(pasta / "historico.sqlite", *Fuso::deIdentificador("America/Sao_Paulo"))),
      fuso(*Fuso::deIdentificador("America/Sao_Paulo")) {}

void MaquinaNoPortal::parear(const std::string& dispositivo) {
    cofre->guardar("velquora-portal", portal.credencial());
    nlohmann::json escopos = nlohmann::json::array();
    for (auto escopo : ApiDoPortal::escopos) escopos.push_back(escopo);
    // The row holds a mark derived from the credential stored above, not the credential itself, so
    // the two must change together.
    historico->meta("portal_pareamento",
                    nlohmann::json{{"escopos", escopos}, {"maquina", dispositivo}, {"token", ApiDoPortal::marca(portal.credencial())}}.dump());
}

std::unique_ptr<ProjetoPortal> MaquinaNoPortal::projeto(const std::string& chave, const std::string& dispositivo) {
    return std::make_unique<ProjetoPortal>(portal.endereco(), chave, dispositivo, pasta / "dados", cofre, historico, portal.rede(),
                                           relogio, fuso);
}

std::unique_ptr<Ligacao> MaquinaNoPortal::ligacao(const std::string& projeto, const std::string& portalComCaminho) {
    return std::make_unique<Ligacao>(portalComCaminho.empty() ? portal.endereco() : portalComCaminho, "producao",
                                     PortalFalso::dispositivo, projeto, "1.4.2", cofre, historico, portal.rede(), relogio, fuso);
}

nlohmann::json MaquinaNoPortal::estado() {
    const auto linha = historico->meta("portal_ligacao");
    return linha ? Json::objetoOuVazio(*linha) : nlohmann::json::object();
}

std::vector<PedidoRecebido> MaquinaNoPortal::pedidosA(std::string_view caminho) {
    std::vector<PedidoRecebido> saida;
    // The whole path must match: a longer path with the same beginning is left out.
    for (auto& p : portal.servidor().pedidos())
        if (p.caminho == caminho) saida.push_back(p);
    return saida;
}

}  // namespace zentrivo::teste

#include "Apoio/ServicoFalsoDoAssistente.hpp"

#include "Nucleo/Base/Erro.hpp"

namespace zentrivo::teste {

namespace {

void falharSe(const std::optional<std::string>& falha) {
    if (falha) throw Erro(*falha);
}

}  // namespace

void ServicoFalsoDoAssistente::anotar(const std::string& chamada, std::stop_token parar) {
    std::function<void(const std::string&, std::stop_token)> f;
    {
        std::lock_guard trava(mutex);
        chamadas_.push_back(chamada);
        f = antes;
    }
    if (f) f(chamada, parar);
}

std::vector<std::string> ServicoFalsoDoAssistente::chamadas() const {
    std::lock_guard trava(mutex);
    return chamadas_;
}

std::vector<AgentesConfig> ServicoFalsoDoAssistente::concluidos() const {
    std::lock_guard trava(mutex);
    return concluidos_;
}

std::vector<ProjetoDaPessoa> ServicoFalsoDoAssistente::projetos(std::stop_token parar) {
    anotar("projetos", parar);
    std::lock_guard trava(mutex);
    falharSe(falhaDosProjetos);
    return listaDeProjetos;
}

std::string ServicoFalsoDoAssistente::importar(const std::string& chave, std::stop_token parar) {
    anotar("importar " + chave, parar);
    std::lock_guard trava(mutex);
    falharSe(falhaDaImportacao);
    return mensagemDaImportacao;
}

std::map<Ferramenta, FerramentaLocal> ServicoFalsoDoAssistente::ferramentas(std::stop_token parar) {
    anotar("ferramentas", parar);
    std::lock_guard trava(mutex);
    return mapa;
}

void ServicoFalsoDoAssistente::instalar(Ferramenta ferramenta, std::stop_token parar) {
    anotar("instalar " + std::string(rawValue(ferramenta)), parar);
    std::lock_guard trava(mutex);
    falharSe(falhaDaInstalacao);
}

bool ServicoFalsoDoAssistente::temTeams() {
    anotar("temTeams");
    std::lock_guard trava(mutex);
    return teams;
}

bool ServicoFalsoDoAssistente::microsoftConectada() {
    anotar("microsoftConectada");
    std::lock_guard trava(mutex);
    return conectada;
}

CodigoDeLogin ServicoFalsoDoAssistente::pedirCodigoDaMicrosoft(std::stop_token parar) {
    anotar("pedirCodigoDaMicrosoft", parar);
    std::lock_guard trava(mutex);
    falharSe(falhaDoCodigo);
    return codigoDeLogin;
}

void ServicoFalsoDoAssistente::aguardarMicrosoft(const CodigoDeLogin& codigo, std::stop_token parar) {
    anotar("aguardarMicrosoft " + codigo.codigoDaPessoa, parar);
    std::lock_guard trava(mutex);
    falharSe(falhaDaEspera);
    conectada = true;
}

std::vector<ItemDaVerificacao> ServicoFalsoDoAssistente::verificar(std::stop_token parar) {
    anotar("verificar", parar);
    std::lock_guard trava(mutex);
    return itens;
}

void ServicoFalsoDoAssistente::concluir(const AgentesConfig& agentes) {
    anotar("concluir");
    std::lock_guard trava(mutex);
    concluidos_.push_back(agentes);
}

bool ServicoFalsoDoAssistente::clonado() {
    anotar("clonado");
    std::lock_guard trava(mutex);
    return repositorioClonado;
}

AgentesConfig ServicoFalsoDoAssistente::agentes() {
    anotar("agentes");
    std::lock_guard trava(mutex);
    return agentesGuardados;
}

}  // namespace zentrivo::teste

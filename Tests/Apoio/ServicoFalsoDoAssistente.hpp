#pragma once

#include "Nucleo/Assistente/ServicoDoAssistente.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrivo::teste {

// A setup assistant service whose answers the test sets and whose calls it reads back, in
// order ("importar LOJA", "ferramentas", ...). An answer given as a failure text is thrown as
// Erro. `antes`, when set, runs at the start of every call with its name (a test holds calls
// there on a Portao). Thread-safe.
class ServicoFalsoDoAssistente final : public ServicoDoAssistente {
public:
    std::vector<ProjetoDaPessoa> projetos(std::stop_token parar) override;
    std::string importar(const std::string& chave, std::stop_token parar) override;
    std::map<Ferramenta, FerramentaLocal> ferramentas(std::stop_token parar) override;
    void instalar(Ferramenta ferramenta, std::stop_token parar) override;
    bool temTeams() override;
    bool microsoftConectada() override;
    CodigoDeLogin pedirCodigoDaMicrosoft(std::stop_token parar) override;
    void aguardarMicrosoft(const CodigoDeLogin& codigo, std::stop_token parar) override;
    std::vector<ItemDaVerificacao> verificar(std::stop_token parar) override;
    void concluir(const AgentesConfig& agentes) override;
    bool clonado() override;
    AgentesConfig agentes() override;

    std::vector<std::string> chamadas() const;
    std::vector<AgentesConfig> concluidos() const;

    // Set before the calls they answer (under `mutex`). A failure text makes the call throw it.
    mutable std::mutex mutex;
    std::vector<ProjetoDaPessoa> listaDeProjetos;
    std::optional<std::string> falhaDosProjetos;
    std::string mensagemDaImportacao = "Projeto importado.";
    std::optional<std::string> falhaDaImportacao;
    std::map<Ferramenta, FerramentaLocal> mapa;
    std::optional<std::string> falhaDaInstalacao;
    bool teams = false;
    bool conectada = false;
    // The sign-in stores a connection on success.
    CodigoDeLogin codigoDeLogin{.codigoDoDispositivo = "segredo-do-dispositivo",
                                .codigoDaPessoa = "ABCD-1234",
                                .endereco = "https://microsoft.test/devicelogin"};
    std::optional<std::string> falhaDoCodigo;
    std::optional<std::string> falhaDaEspera;
    std::vector<ItemDaVerificacao> itens;
    bool repositorioClonado = false;
    AgentesConfig agentesGuardados{.grok = 1, .claude = 1, .codex = 1};
    std::function<void(const std::string&, std::stop_token)> antes;

private:
    void anotar(const std::string& chamada, std::stop_token parar = {});
    std::vector<std::string> chamadas_;
    std::vector<AgentesConfig> concluidos_;
};

}  // namespace zentrivo::teste

#pragma once

#include "Nucleo/Jira/OperacoesDoJira.hpp"
#include "Nucleo/Maquina/FabricaDasPartes.hpp"

#include <memory>
#include <string>

namespace zentrivo {

// The production project-bound parts: the Portal project configuration and link, the signed
// command listener, and the cycle's context over the real Jira, git, Teams and SharePoint
// clients and the install tree's prompt templates.
class FabricaDoPortal : public FabricaDasPartes {
public:
    explicit FabricaDoPortal(BaseDasPartes base);

    std::shared_ptr<ConfiguracaoDoProjeto> projeto(const std::string& chave) override;
    std::shared_ptr<LigacaoDoProjeto> ligacao(const std::string& chave) override;
    std::unique_ptr<EscutaDasChamadas> escuta(const std::string& chave, Chamadas::Chave chaveDasChamadas,
                                              std::shared_ptr<Comandada> alvo) override;
    PecasDoCiclo ciclo(const PedidoDoCiclo& pedido) override;
    std::filesystem::path arquitetar(const ContextoDoCiclo& contexto, const std::filesystem::path& pasta,
                                     std::stop_token parar) override;

protected:
    // The cycle's Jira client; its failure is the assembly's.
    virtual std::shared_ptr<OperacoesDoJira> jira(const std::string& site, const std::string& usuario,
                                                  const std::string& projeto);

    const BaseDasPartes& base() const noexcept { return base_; }

private:
    const BaseDasPartes base_;
};

}  // namespace zentrivo

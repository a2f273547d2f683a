#pragma once

#include "Nucleo/Assistente/RegistrosDoAssistente.hpp"
#include "Nucleo/Assistente/RegrasDoAssistente.hpp"
#include "Nucleo/Assistente/ServicoDoAssistente.hpp"
#include "Visual/Modelos/ModeloDoApp.hpp"
#include "Visual/Modelos/Ponte.hpp"

#include <QObject>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo::visual {

// The setup assistant as its screen sees it: the step shown, the person's projects and the
// chosen one, the tools found and switched on, the agents per tool, the Microsoft sign-in, the
// last Teams and SharePoint check and a progress line. Lives on the GUI thread; every service
// call runs through the bridge and its answer is written back here (nothing once the model is
// gone). Dropping the model also asks its calls under way to stop.
//
// Every write notifies `mudou` with the field, and only when the value changed. The model
// refuses nothing while busy except `ir`: the screen keeps operations from overlapping.
class ModeloDoAssistente : public AssistenteAberto {
    Q_OBJECT

public:
    enum class Passo { entrar = 1, projeto, configuracoes, agentes, verificacao, concluido };
    Q_ENUM(Passo)
    static constexpr std::array<Passo, 6> todosOsPassos{Passo::entrar,  Passo::projeto,     Passo::configuracoes,
                                                        Passo::agentes, Passo::verificacao, Passo::concluido};
    // Only 1 to 6 give a step.
    static std::optional<Passo> passoDe(int valor);

    // The progress line: work under way, the last work's success or failure, or nothing.
    struct Andamento {
        enum class Tipo { parado, ocupado, ok, erro };
        Tipo tipo = Tipo::parado;
        std::string texto;

        static Andamento ocupado(std::string t) { return {Tipo::ocupado, std::move(t)}; }
        static Andamento ok(std::string t) { return {Tipo::ok, std::move(t)}; }
        static Andamento erro(std::string t) { return {Tipo::erro, std::move(t)}; }
        bool operator==(const Andamento&) const = default;
    };

    // The observed fields, named by `mudou`.
    enum class Campo {
        passo,
        pessoa,
        projetos,
        escolhido,
        ferramentas,
        ativas,
        paralelo,
        temTeams,
        clonado,
        microsoftConectada,
        codigo,
        verificacao,
        andamento,
        importado,
    };
    Q_ENUM(Campo)

    using Ferramentas = std::map<Ferramenta, FerramentaLocal>;

    // `servico` none: every operation that needs it does nothing. `ponte` must outlive the model.
    ModeloDoAssistente(std::shared_ptr<ServicoDoAssistente> servico, std::string maquina, Ponte& ponte, QObject* pai = nullptr);
    ~ModeloDoAssistente() override;

    bool temServico() const { return servico_ != nullptr; }
    const std::string& maquina() const { return maquina_; }
    Passo passo() const { return passo_; }
    const std::optional<std::string>& pessoa() const { return pessoa_; }
    const std::vector<ProjetoDaPessoa>& projetos() const { return projetos_; }
    const std::optional<std::string>& escolhido() const { return escolhido_; }
    const Ferramentas& ferramentas() const { return ferramentas_; }
    const RegrasDoAssistente::Liberadas& ativas() const { return ativas_; }
    const AgentesConfig& paralelo() const { return paralelo_; }
    bool temTeams() const { return temTeams_; }
    bool clonado() const { return clonado_; }
    bool microsoftConectada() const { return microsoftConectada_; }
    // Holds the device secret: show only codigoDaPessoa and endereco.
    const std::optional<CodigoDeLogin>& codigo() const { return codigo_; }
    const std::vector<ItemDaVerificacao>& verificacao() const { return verificacao_; }
    const Andamento& andamento() const { return andamento_; }
    // The key of the project imported during this run, if any.
    const std::optional<std::string>& importado() const { return importado_; }

    // Derived, recomputed on each read.
    std::optional<ProjetoDaPessoa> projeto() const;
    // Every tool: naoInstalada, pronta or semLogin (never naoLiberada).
    RegrasDoAssistente::Situacoes situacoes() const;
    std::int64_t total() const;
    bool faltaMicrosoft() const { return temTeams_ && !microsoftConectada_; }
    std::vector<std::string> bloqueios() const;
    bool ocupado() const { return andamento_.tipo == Andamento::Tipo::ocupado; }

    // Written by the screen.
    void definirEscolhido(std::optional<std::string> chave);
    // Switches a tool on or off.
    void alternar(Ferramenta ferramenta);
    // Kept within 0..32 per tool, as the machine stores them.
    void definirParalelo(AgentesConfig paralelo);

    // Opens on Projeto with `pessoa` and loads the projects.
    void comecar(const std::string& pessoa) override;
    // Moves when allowed: never to Concluído, never while busy, after Entrar only with a
    // person, after Projeto only while the imported project is the chosen one. Accepted moves
    // clear the progress line.
    bool ir(Passo passo);
    void carregarProjetos();
    void importar();
    void verificarFerramentas();
    void instalar(Ferramenta ferramenta);
    void entrarNaMicrosoft();
    void verificar();
    void concluir();

signals:
    void mudou(zentrivo::visual::ModeloDoAssistente::Campo campo);

private:
    template <typename T> void mudar(T& campo, T valor, Campo qual);
    void definirPasso(Passo passo) { mudar(passo_, passo, Campo::passo); }
    void definirAndamento(Andamento andamento) { mudar(andamento_, std::move(andamento), Campo::andamento); }
    void definirFerramentas(Ferramentas ferramentas) { mudar(ferramentas_, std::move(ferramentas), Campo::ferramentas); }
    void definirMicrosoftConectada(bool sim) { mudar(microsoftConectada_, sim, Campo::microsoftConectada); }
    void definirCodigo(std::optional<CodigoDeLogin> codigo) { mudar(codigo_, std::move(codigo), Campo::codigo); }
    // The imported project is the chosen one.
    bool importadoEscolhido() const { return importado_ && escolhido_ == importado_; }

    // Runs `trabalho(servico, parar)` on a worker, stopped also when the model goes, then
    // `aoTerminar(Resultado)` here while the model lives.
    template <typename Trabalho, typename AoTerminar> void chamar(Trabalho trabalho, AoTerminar aoTerminar);

    const std::shared_ptr<ServicoDoAssistente> servico_;
    const std::string maquina_;
    Ponte& ponte_;
    std::stop_source parada_;

    Passo passo_ = Passo::entrar;
    std::optional<std::string> pessoa_;
    std::vector<ProjetoDaPessoa> projetos_;
    std::optional<std::string> escolhido_;
    Ferramentas ferramentas_;
    RegrasDoAssistente::Liberadas ativas_{Ferramenta::claude, Ferramenta::grok, Ferramenta::codex};
    AgentesConfig paralelo_;
    bool temTeams_ = false;
    bool clonado_ = false;
    bool microsoftConectada_ = false;
    std::optional<CodigoDeLogin> codigo_;
    std::vector<ItemDaVerificacao> verificacao_;
    Andamento andamento_;
    std::optional<std::string> importado_;
};

// "Entrar", "Projeto", "Configurações", "Agentes em paralelo", "Verificação", "Concluído".
std::string_view nome(ModeloDoAssistente::Passo passo);

}  // namespace zentrivo::visual

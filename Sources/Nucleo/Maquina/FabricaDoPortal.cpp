/*
 * Builds the parts a machine needs for one project out of the shared pieces in BaseDasPartes. Two
 * adapters in the unnamed namespace put the Portal's configuration and link behind the interfaces
 * the machine knows, so the machine handles neither class directly. The factory keeps no part it
 * makes: each call builds a new one and the caller owns it. Assembling a cycle goes from the rules
 * to Jira, git, the Microsoft clients and the prompts, and the first piece that cannot be had ends
 * it with a throw.
 */
#include "Nucleo/Maquina/FabricaDoPortal.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Chamadas/Chamadas.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Esteira.hpp"
#include "Nucleo/Ciclo/RegrasDoCiclo.hpp"
#include "Nucleo/Git/Git.hpp"
#include "Nucleo/Maquina/PastaDosPrompts.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Portal/Ligacao.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <utility>

namespace zentrivo {

namespace {

// Forwards to ProjetoPortal and turns its result structs into the interface's own. The Teams
// settings are kept here because ProjetoPortal asks for them on each integracoes call.
class ConfiguracaoNoPortal final : public ConfiguracaoDoProjeto {
public:
    ConfiguracaoNoPortal(std::shared_ptr<ProjetoPortal> projeto, AjustesDoTeams teams)
        : projeto_(std::move(projeto)), teams_(std::move(teams)) {}
    std::optional<std::string> sincronizar(std::stop_token parar) noexcept override {
        return projeto_->sincronizar(std::move(parar));
    }
    std::optional<nlohmann::json> projecaoValida() const noexcept override { return projeto_->projecaoValida(); }
    bool bloqueiaCardNovo() const noexcept override { return projeto_->bloqueiaCardNovo(); }
    std::optional<Repositorio> repositorio() const override {
        // The result is a local copy, so its fields can be moved out; nothing in means nothing
        // out.
        auto r = projeto_->repositorio();
        if (!r) return std::nullopt;
        return Repositorio{.clone = std::move(r->clone), .remoto = std::move(r->remoto), .base = std::move(r->base)};
    }
    std::optional<Integracoes> integracoes(const std::string& maquina, const std::string& clientId) const override {
        auto i = projeto_->integracoes(maquina, clientId, teams_);
        if (!i) return std::nullopt;
        return Integracoes{.teams = std::move(i->teams), .sharepoint = std::move(i->sharepoint)};
    }

private:
    std::shared_ptr<ProjetoPortal> projeto_;
    AjustesDoTeams teams_;
};

// Forwards to Ligacao. The machine hands the listener a weak reference to this object, so the key
// it gives ends with the link.
class LigacaoNoPortal final : public LigacaoDoProjeto {
public:
    explicit LigacaoNoPortal(std::shared_ptr<Ligacao> ligacao) : ligacao_(std::move(ligacao)) {}
    void entrar(const std::string& endereco, std::stop_token parar) override { ligacao_->entrar(endereco, std::move(parar)); }
    void subir(const std::string& endereco, std::stop_token parar) noexcept override {
        ligacao_->subir(endereco, std::move(parar));
    }
    void evento(const std::string& tipo, const nlohmann::json& campos) noexcept override {
        // The method is noexcept, so an exception leaving it would end the process. A failure to
        // queue the event is logged instead and that event is dropped.
        try {
            ligacao_->evento(tipo, std::nullopt, std::nullopt, campos);
        } catch (const std::exception& e) {
            Registro::canal<"maquina">().aviso("evento {} não entrou na fila: {}", tipo, e.what());
        }
    }
    std::optional<std::string> chaveDasChamadas() const override { return ligacao_->chaveEmMemoria(); }

private:
    std::shared_ptr<Ligacao> ligacao_;
};

}  // namespace

FabricaDoPortal::FabricaDoPortal(BaseDasPartes base) : base_(std::move(base)) {}

std::shared_ptr<ConfiguracaoDoProjeto> FabricaDoPortal::projeto(const std::string& chave) {
    // The parts share the base's secret store, history, transport and clock through their
    // pointers, so parts of successive projects work on the same ones.
    const auto& b = base_;
    return std::make_shared<ConfiguracaoNoPortal>(
        std::make_shared<ProjetoPortal>(b.montagem.portal, chave, b.nome, b.pasta, b.cofre, b.historico, b.rede, b.relogio,
                                        b.fuso),
        b.teams);
}

std::shared_ptr<LigacaoDoProjeto> FabricaDoPortal::ligacao(const std::string& chave) {
    const auto& b = base_;
    return std::make_shared<LigacaoNoPortal>(std::make_shared<Ligacao>(b.montagem.portal, b.montagem.ambiente, b.nome, chave,
                                                                       b.montagem.versao, b.cofre, b.historico, b.rede, b.relogio,
                                                                       b.fuso));
}

std::unique_ptr<EscutaDasChamadas> FabricaDoPortal::escuta(const std::string& chave, Chamadas::Chave chaveDasChamadas,
                                                           std::shared_ptr<Comandada> alvo) {
    // No address in the build is a normal case, answered with null; a failure to open is a throw.
    // The caller must tell the two apart.
    const auto endereco = base_.montagem.escuta();
    if (!endereco) return nullptr;
    auto chamadas =
        std::make_shared<Chamadas>(base_.nome, chave, std::move(chaveDasChamadas), std::move(alvo), base_.relogio);
    EscutaDasChamadas::Opcoes opcoes{.endereco = endereco->endereco,
                                     .porta = endereco->porta,
                                     .ipDoPortal = base_.montagem.ipDoPortal,
                                     .prazo = std::chrono::seconds(10)};
    // The callback only logs. Replacing a dead listener is left to the machine, whose next
    // preparing finds it no longer alive.
    return EscutaDasChamadas::abrir(std::move(opcoes), EscutaDasChamadas::de(std::move(chamadas)), [](const std::string& motivo) {
        Registro::canal<"maquina">().aviso("a escuta dos comandos parou: {}", motivo);
    });
}

std::shared_ptr<OperacoesDoJira> FabricaDoPortal::jira(const std::string& site, const std::string& usuario,
                                                       const std::string& projeto) {
    // The secret store is dereferenced here, so the base must carry one; the machine refuses to be
    // built without it.
    return Jira::conectar(site, usuario, projeto, *base_.cofre, {}, std::nullopt, base_.rede, base_.relogio, base_.jira);
}

PecasDoCiclo FabricaDoPortal::ciclo(const PedidoDoCiclo& pedido) {
    const auto& b = base_;
    // Stands in for a missing "jira" or "parametros" object. It must live as long as jiraJson,
    // which is a reference to either this object or the request's configuration.
    const nlohmann::json vazio = nlohmann::json::object();
    const nlohmann::json* jiraDaConfiguracao = Json::objeto(pedido.configuracao, "jira");
    const nlohmann::json* parametros = Json::objeto(pedido.configuracao, "parametros");
    const nlohmann::json& jiraJson = jiraDaConfiguracao ? *jiraDaConfiguracao : vazio;

    // The rules come first because the Jira client needs their site. They are moved into the
    // context further down, so nothing may read them after that.
    auto regras = RegrasDoCiclo::de(b.nome, b.sessao->instancia(), jiraJson, parametros ? *parametros : vazio);
    if (!regras) throw ErroDoCiclo::semStatusDaFila();

    // A missing user or project is passed on as empty text.
    auto clienteDoJira =
        jira(regras->site, Json::texto(jiraJson, "usuario").value_or(""), Json::texto(jiraJson, "projeto").value_or(""));

    // A project without repository data falls back to remote "origin" and branch "main"; with
    // data, both names come from it, with no mixing of the two sources.
    const auto doRepositorio = pedido.projeto.repositorio();
    const std::string remoto = doRepositorio ? doRepositorio->remoto : "origin";
    const std::string ramo = doRepositorio ? doRepositorio->base : "main";
    auto git = Git::comAmbiente(Git::Instalacao{.programa = b.ambiente.git(), .auxiliares = b.ambiente.auxiliares},
                                pedido.repositorio, pedido.worktrees, remoto, ramo, b.cofre,
                                AjustesDoGit{.origem = b.origem, .parar = b.parar, .relogio = b.relogio});
    // Without a usable git there is no cycle, whatever else was already built; the clients made so
    // far are released by the throw.
    if (!git) throw ErroDoCiclo("falta o git embutido no app");

    auto microsoft = pedido.projeto.integracoes(b.nome, b.montagem.clientIdDoTeams);
    // The qualified name is needed: the variable being declared has the function's name and would
    // hide it in its own initialiser.
    const std::optional<std::filesystem::path> pastaDosPrompts = zentrivo::pastaDosPrompts(b.prompts);

    // The two functions inside outlive this call, so they capture copies of the prompt folder and
    // the agents' environment, not references. Without Microsoft integrations the chat is null.
    ContextoDoCiclo contexto{
        DadosDoCiclo{.regras = std::move(*regras), .projeto = pedido.chave, .versao = b.montagem.versao},
        ServicosDoCiclo{
            .jira = std::move(clienteDoJira),
            .git = std::move(*git),
            .estado = b.estado,
            .turno = b.turno,
            .prompt =
                [pastaDosPrompts](const std::string& nome) {
                    // A missing prompt folder does not stop the assembly; it fails here, when a
                    // prompt is first asked for.
                    if (!pastaDosPrompts) throw ErroDoCiclo::semPrompts();
                    return Arquivos::lerExigido(*pastaDosPrompts / nome, "modelo de prompt ausente");
                },
            .historico = b.historico,
            .chat = microsoft ? ChatDoCiclo::doTeams(microsoft->teams) : nullptr,
            .instalada = [ambiente = b.ambiente](Ferramenta f) { return ambiente.caminho(f).has_value(); },
            .relogio = b.relogio,
        },
    };
    // Moved only now, after the chat was made from it. The machine keeps these clients for its own
    // verification.
    return PecasDoCiclo{.contexto = std::move(contexto), .microsoft = std::move(microsoft)};
}

std::filesystem::path FabricaDoPortal::arquitetar(const ContextoDoCiclo& contexto, const std::filesystem::path& pasta,
                                                  std::stop_token parar) {
    // The document is written with Claude, whatever agents the cycle is set to use. The context
    // must carry a turn, which is dereferenced here.
    return Esteira::arquitetura(pasta, *contexto.turno, contexto.prompt, Ferramenta::claude, std::move(parar));
}

}  // namespace zentrivo

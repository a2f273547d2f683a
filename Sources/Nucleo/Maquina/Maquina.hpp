#pragma once

#include "Nucleo/Agentes/AmbienteDosAgentes.hpp"
#include "Nucleo/Agentes/TurnoDoAgente.hpp"
#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Chamadas/EscutaDasChamadas.hpp"
#include "Nucleo/Ciclo/Ciclo.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Ciclo/Tarefas.hpp"
#include "Nucleo/Composicao/Composicao.hpp"
#include "Nucleo/Historico/Historico.hpp"
#include "Nucleo/Jira/Jira.hpp"
#include "Nucleo/Jira/OperacoesDoJira.hpp"
#include "Nucleo/Maquina/MontagemDoApp.hpp"
#include "Nucleo/Maquina/PartesDoProjeto.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"
#include "Nucleo/Portal/Sessao.hpp"
#include "Nucleo/Registros/Comando.hpp"
#include "Nucleo/Registros/SituacaoDaMaquina.hpp"
#include "Nucleo/Teams/SharePoint.hpp"
#include "Nucleo/Teams/Teams.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo {

// How the machine builds its project-bound parts. An empty member means the production one;
// tests replace them so that no network is needed.
struct FabricasDaMaquina {
    // The project configuration of a project key; a throw means none is held.
    std::function<std::shared_ptr<ConfiguracaoDoProjeto>(const std::string& projeto)> projeto = nullptr;
    // The Portal link of a project key; a throw means none is held.
    std::function<std::shared_ptr<LigacaoDoProjeto>(const std::string& projeto)> ligacao = nullptr;
    // The Jira client of the cycle; its failure is the assembly's.
    std::function<std::shared_ptr<OperacoesDoJira>(const std::string& site, const std::string& usuario,
                                                   const std::string& projeto)>
        jira = nullptr;
    // Writes the architecture document inside the read-only worktree `pasta` and gives its file.
    std::function<std::filesystem::path(const ContextoDoCiclo& contexto, const std::filesystem::path& pasta,
                                        std::stop_token parar)>
        arquitetar = nullptr;
};

// What the composition root hands the machine besides the shared collaborators.
struct AjustesDaMaquina {
    MontagemDoApp montagem{};
    std::string nome{};                    // the host name (Maquina::nomeDoSistema())
    std::filesystem::path pasta{};         // the data folder
    std::filesystem::path repositorios{};  // the clone folder, pasta/"repositorios"
    std::optional<std::filesystem::path> prompts{};  // the install tree's "projetos", if any
    AmbienteDosAgentes ambiente{};
    // Runs one agent turn; none: the machine's own runner of the agent tools.
    std::shared_ptr<const TurnoDoAgente> executar = nullptr;
    // Triggers the application's updater; must only trigger (it is called on a command's thread).
    std::function<void()> atualizar = nullptr;
    FabricasDaMaquina fabricas{};
    // The vendor addresses of the production clients; tests point them at their fake servers.
    // Their stop tokens are replaced by the machine's own.
    AjustesDoJira jira{};
    AjustesDoTeams teams{};
};

// The machine coordinator: one per application. Holds the parts that live as long as the
// application (data folder, history store, Portal session, cycle state, agent runner) and,
// while a project is chosen and its configuration usable, the project-bound ones (project
// configuration, Portal link, command listener, Microsoft clients, cycle), which `preparar`
// builds and drops together.
//
// Thread-safe. The fields lock is never held across a call into another part, so the status
// and the commands are served while a beat waits on the Portal. `preparar` is serialised as a
// whole by a lock of its own, which nothing else takes: one listener and one cycle at a time.
class Maquina : public Comandada, public std::enable_shared_from_this<Maquina> {
public:
    static constexpr std::int64_t intervaloPadraoMin = 5;
    // The longest beat; a larger configured value would overflow the beat's time arithmetic.
    static constexpr std::int64_t intervaloMaximoMin = 1440;
    // The folder inside the clone folder that holds each project's worktrees, one subfolder per
    // project key. Project keys never begin with "." so it can never be a clone.
    static constexpr std::string_view pastaDeWorktrees = ".worktrees";

    static const Logger& log();

    // Creates the data folder (0700), opens the history store in it (the composition's when it
    // has one), the Portal session and the cycle state, and settles the agent runner. Throws
    // the file system's, the history store's or the session's error; then there is no machine.
    static std::shared_ptr<Maquina> criar(const Composicao& composicao, AjustesDaMaquina ajustes);
    ~Maquina() override;
    Maquina(const Maquina&) = delete;
    Maquina& operator=(const Maquina&) = delete;

    const std::string& nome() const noexcept { return nome_; }
    const std::filesystem::path& pasta() const noexcept { return pasta_; }
    const std::filesystem::path& repositorios() const noexcept { return repositorios_; }
    const std::shared_ptr<Historico>& historico() const noexcept { return historico_; }
    const std::shared_ptr<Sessao>& sessao() const noexcept { return sessao_; }
    const std::shared_ptr<EstadoDoCiclo>& estado() const noexcept { return estado_; }
    const MontagemDoApp& montagem() const noexcept { return montagem_; }
    const std::shared_ptr<Cofre>& cofre() const noexcept { return cofre_; }
    const std::shared_ptr<Rede>& rede() const noexcept { return rede_; }
    const std::shared_ptr<Relogio>& relogio() const noexcept { return relogio_; }
    const Fuso& fuso() const noexcept { return fuso_; }
    const AmbienteDosAgentes& ambiente() const noexcept { return ambiente_; }
    // The application's environment as the composition read it; git starts from it.
    const std::map<std::string, std::string>& origem() const noexcept { return origem_; }
    // The vendor addresses of the Microsoft clients, carrying the machine's stop.
    const AjustesDoTeams& ajustesDoTeams() const noexcept { return ajustesDoTeams_; }
    // Requested when the machine ends: parts built from the machine stop their waits on it.
    std::stop_token parada() const noexcept { return parada_.get_token(); }

    // The running cycle, or none.
    std::shared_ptr<Ciclo> ciclo() const;
    // Why no cycle runs, or the last synchronisation notice.
    std::optional<std::string> motivo() const;
    // The listener's bound port; none without an open listener.
    std::optional<std::uint16_t> portaDaEscuta() const;

    // Minutes between beats: "parametros"/"ciclointervalomin" of the projection file when it
    // reads as a whole number of at least 1 (at most intervaloMaximoMin), else 5.
    std::int64_t intervaloMin() const;

    // One beat: prepares, then starts an upload, a cycle pass and another upload.
    void tique();

    // Makes the machine match the chosen project and its configuration; the resulting reason or
    // notice. Never throws.
    std::optional<std::string> preparar();

    // Prepares, then registers the machine at the Portal when it has a link and an address.
    // Throws the Portal's refusal or the network failure.
    void entrar();

    // Starts an upload unless one runs, there is no link or no machine address.
    void subir();

    // Waits until the upload and the architecture job, if running, end, or `limite` passed.
    // True when none runs.
    bool aguardarTarefas(std::optional<std::chrono::milliseconds> limite = std::nullopt);

    // Closes the open listener; it stays held, so no other is opened until the project-bound
    // parts are dropped.
    void fechar();

    // --- Commands and status (Comandada) ---

    SituacaoDaMaquina situacao() override;
    std::string executar(const Comando& comando, std::stop_token parar) override;
    // The readiness list: the three agent tools, the git program, then Teams and SharePoint
    // when the cycle has a Teams client.
    std::vector<ItemDaVerificacao> verificacao();
    // Starts the architecture job; its start text. Throws ErroDoCiclo when it cannot start.
    std::string arquitetura();

    // --- Rules ---

    static std::string nomeDoSistema();
    // The clone folder of a project: `repositorios`/<chave>. Throws ErroDoCiclo unless the key
    // is one plain folder name (not empty, no "/", no control character, not beginning with
    // "."), before anything is made.
    static std::filesystem::path pastaDoProjeto(const std::filesystem::path& repositorios, const std::string& chave);
    // The folder of a project's worktrees, apart from every other project's; the key checked
    // as for pastaDoProjeto.
    static std::filesystem::path pastaDasWorktrees(const std::filesystem::path& repositorios, const std::string& chave);
    // The short failure code of a failure text for the Portal's "falha" event.
    static std::string motivoDaFalha(std::string_view texto);
    // Copies the architecture document into `repositorio`/docs/ARQUITETURA.md through a
    // temporary file and a rename; nothing when `de` is that file already. Throws ErroDoCiclo
    // when "docs" leads outside the repository (nothing written) and the file system's errors.
    static void copiarArquitetura(const std::filesystem::path& de, const std::filesystem::path& repositorio);

    // Internal steps, public for tests.
    std::shared_ptr<Ciclo> montarCiclo(const std::string& chave, const nlohmann::json& configuracao,
                                       const std::shared_ptr<ConfiguracaoDoProjeto>& projeto);
    void abrirEscuta(const std::string& chave);

private:
    struct Chave {};

public:
    Maquina(Chave, const Composicao& composicao, AjustesDaMaquina ajustes);

private:
    // Records the reason, closes the listener and drops every project-bound part; gives the reason.
    std::optional<std::string> parar(std::string motivo);
    std::optional<std::string> prepararAgora();
    void subirAgora();
    std::string verificar();

    const MontagemDoApp montagem_;
    const std::string nome_;
    const std::filesystem::path pasta_;
    const std::filesystem::path repositorios_;
    const std::optional<std::filesystem::path> prompts_;
    const std::shared_ptr<Cofre> cofre_;
    const std::shared_ptr<Rede> rede_;
    const std::shared_ptr<Relogio> relogio_;
    const Fuso fuso_;
    const std::map<std::string, std::string> origem_;
    const AmbienteDosAgentes ambiente_;
    const std::function<void()> atualizar_;
    const FabricasDaMaquina fabricas_;
    // Asked at destruction: ends a synchronisation, a Portal call or a job that is waiting.
    // Declared before the settings that carry its token.
    std::stop_source parada_;
    const AjustesDoJira ajustesDoJira_;
    const AjustesDoTeams ajustesDoTeams_;
    std::shared_ptr<Historico> historico_;
    std::shared_ptr<Sessao> sessao_;
    std::shared_ptr<EstadoDoCiclo> estado_;
    std::shared_ptr<const TurnoDoAgente> executar_;

    // Serialises preparar as a whole; taken by nothing else.
    std::mutex preparando_;

    mutable std::mutex campos_;  // guards the fields below; never held across a call
    std::shared_ptr<Ciclo> ciclo_;
    std::optional<std::string> motivo_;
    std::shared_ptr<ConfiguracaoDoProjeto> projeto_;
    std::string projetoDasPartes_;  // the project key the project-bound parts were built for
    std::shared_ptr<LigacaoDoProjeto> ligacao_;
    std::shared_ptr<EscutaDasChamadas> escuta_;
    bool escutaFechada_ = false;
    std::optional<ConfiguracaoDoProjeto::Integracoes> microsoft_;

    // The upload ("subida") and the architecture job ("arquitetura"): at most one of each.
    Tarefas tarefas_;
};

}  // namespace zentrivo

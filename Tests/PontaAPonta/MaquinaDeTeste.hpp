#pragma once

#include "Apoio/JiraFalso.hpp"
#include "Apoio/MicrosoftFalsa.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Apoio/Repositorios.hpp"
#include "Nucleo/Agentes/TurnoDoAgente.hpp"
#include "Nucleo/Ciclo/Ciclo.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Historico/Historico.hpp"
#include "Nucleo/Jira/Jira.hpp"
#include "Nucleo/Jira/OperacoesDoJira.hpp"
#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Teams/Teams.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zentrivo::teste {

// What one test machine is built with.
struct OpcoesDaMaquina {
    // The host name (owner names of reservations start with it).
    std::string nome = "mac-a";
    // Slots per tool.
    AgentesConfig agentes{.grok = 1, .claude = 1, .codex = 1};
    // The project's "parametros" (e.g. {"ciclomaxrevisoes": 2}).
    nlohmann::json parametros = nlohmann::json::object();
    // The clock; machines of one test may share one. None: a clock of its own at `inicio`.
    std::shared_ptr<RelogioDeTeste> relogio = nullptr;
    // Wrap what the cycle gets as its Jira and its agent runner (to observe them); none passes
    // the real ones.
    std::function<std::shared_ptr<OperacoesDoJira>(std::shared_ptr<OperacoesDoJira>)> jira = nullptr;
    std::function<std::shared_ptr<const TurnoDoAgente>(std::shared_ptr<const TurnoDoAgente>)> turno = nullptr;
};

// One machine at the cycle level, built from real parts the way the machine builds its cycle:
// its own data folder (state file, history on a file), its own clone of the shared bare remote
// under "repositorios/APP", the real Jira client on a JiraFalso, the real Teams client on a
// MicrosoftFalsa (notices posted to the chats, replies read from the "fila" chat), and the
// production agent runner running the scripted fake agent program, installed where the tool
// finder looks under a home folder of its own. Each machine has its own installation id.
//
// The clock is a RelogioDeTeste: the settle waits of reservations and of the stranded-card
// check cost no real time (each moves the clock by its length). Agent runs and git still take
// real time, bounded by the deadlines of `passarAte`.
//
// Agent scripts (see Tests/Agentes/falso/agente_falso.cpp) run in the agent's working folder:
// "analise-main-…" (analysis), "feature__APP-1-…" (development), "revisao-APP-1" (review),
// "ux-main-…", "revisao-ux-…"; "se-pasta PREFIX" … "fim" picks lines by folder. Every run is
// logged (arguments, folder, environment, prompt) before its script body runs.
class MaquinaDeTeste {
public:
    static constexpr const char* projeto = "APP";
    // The Jira workflow, one status per stage in stage order (the last one is "done").
    static const std::vector<std::string>& statuses();
    // The status of a stage key ("fila", "autorizacao", ... "feito").
    static std::string status(const std::string& etapa);
    // Where the shared clock of a test starts: the fake Jira's server time.
    static Instante inicio();
    // The Teams chat ids of the project ("agentes" and "fila").
    static constexpr const char* chatDosAgentes = "chat-agentes";
    static constexpr const char* chatDaFila = "chat-fila";
    // The approver of the project's Teams settings (a member of the "fila" chat).
    static constexpr const char* aprovador = "aprovadora@exemplo.test";
    static constexpr const char* idDoAprovador = "u-aprovadora";

    // Readies the shared fakes once per test: the Teams chats and their members.
    static void prepararMicrosoft(MicrosoftFalsa& microsoft);
    // Adds a card to the queue ("Fila") with a title and a plain-text description.
    static void novoCard(JiraFalso& jira, const std::string& chave, const std::string& titulo,
                         const std::string& descricao = "Descrição do card.");

    // `remoto` is the shared bare remote; `jira` and `microsoft` outlive this machine.
    MaquinaDeTeste(JiraFalso& jira, MicrosoftFalsa& microsoft, const Repositorios& remoto, OpcoesDaMaquina opcoes = {});
    ~MaquinaDeTeste();
    MaquinaDeTeste(const MaquinaDeTeste&) = delete;
    MaquinaDeTeste& operator=(const MaquinaDeTeste&) = delete;

    // --- The parts ---
    const std::shared_ptr<Ciclo>& ciclo() const { return ciclo_; }
    const std::shared_ptr<RelogioDeTeste>& relogio() const { return relogio_; }
    const std::shared_ptr<EstadoDoCiclo>& estado() const { return estado_; }
    const std::shared_ptr<Historico>& historico() const { return historico_; }
    const std::shared_ptr<Jira>& jira() const { return jira_; }
    const std::string& nome() const { return nome_; }
    const std::string& instancia() const { return instancia_; }
    const std::filesystem::path& pasta() const { return pasta_.caminho(); }
    // The machine's clone of the project.
    std::filesystem::path clone() const;

    // --- Driving ---
    // Loops passada() + aguardar() until `pronto` holds (checked before every pass), at most
    // `passadas` passes and within `prazo` of real time. False when it gave up.
    bool passarAte(const std::function<bool()>& pronto, int passadas = 30,
                   std::chrono::milliseconds prazo = std::chrono::seconds(60));

    // --- Agents ---
    // The script every run of `ferramenta` plays unless a per-call one is queued (until one is
    // set: exit status 3, a failed run).
    void roteiro(Ferramenta ferramenta, const std::string& corpo);
    // Queues a script for one run of `ferramenta` (runs take them in the order queued).
    void proximaVez(Ferramenta ferramenta, const std::string& corpo);
    // A script line that prints `resposta` as the tool's final answer in its own output format.
    std::string responder(Ferramenta ferramenta, const nlohmann::json& resposta);
    // Script lines that print a usage limit on standard error and exit 1.
    static std::string limite(const std::string& texto);
    // What the fake program logged of each run of the tool, oldest first.
    std::vector<nlohmann::json> registros(Ferramenta ferramenta) const;
    // The prompt a logged run received (standard input, or Grok Build's prompt file).
    static std::string prompt(const nlohmann::json& registro);

    // --- Observations ---
    using Evento = std::pair<std::string, std::map<std::string, std::string>>;
    using Aviso = std::pair<std::string, std::string>;  // kind, message
    std::vector<Evento> eventos() const;
    std::vector<Evento> eventos(const std::string& nome) const;
    // The chat notices the cycle posted (also sent to the fake Graph), in order.
    std::vector<Aviso> avisos() const;

private:
    class Chat;

    std::filesystem::path home() const;
    std::string cabecalho(Ferramenta ferramenta) const;

    PastaTemporaria pasta_;
    std::string nome_;
    std::string instancia_;
    std::shared_ptr<RelogioDeTeste> relogio_;
    std::shared_ptr<EstadoDoCiclo> estado_;
    std::shared_ptr<Historico> historico_;
    std::shared_ptr<Jira> jira_;
    std::shared_ptr<Teams> teams_;
    std::shared_ptr<Ciclo> ciclo_;
    std::map<Ferramenta, int> fila_;  // per-call scripts queued so far, per tool
    int respostas_ = 0;

    mutable std::mutex mutex_;
    std::vector<Evento> eventos_;
    std::vector<Aviso> avisos_;
};

}  // namespace zentrivo::teste

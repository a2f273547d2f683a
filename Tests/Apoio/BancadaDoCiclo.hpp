#pragma once

#include "Apoio/JiraEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/Portao.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Apoio/Repositorios.hpp"
#include "Apoio/TurnoRoteirizado.hpp"
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"
#include "Nucleo/Ciclo/Ciclo.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Historico/Historico.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrivo::teste {

// One machine ("mac-01") working project APP, with everything in memory or in a temporary
// folder: the in-memory Jira with every stage's status, the test clock, a real state file and
// history store, scripted agents, recorders for events and chat notices and, when asked, a
// real bare remote with this machine's clone. Each bench has its own installation id, so owners
// of different benches never collide in the process-wide owner registry.
class BancadaDoCiclo {
public:
    using Evento = std::pair<std::string, std::map<std::string, std::string>>;
    using Aviso = std::pair<std::string, std::string>;  // kind, message

    // The board: one status per stage of the rules, in order.
    static inline const std::vector<std::string> quadroCompleto = {
        "Fila", "Pendência", "Autorização", "Pronto dev", "Dev", "Pronto teste", "Teste", "Validação", "Feito"};

    struct Opcoes {
        std::vector<std::string> quadro = quadroCompleto;  // the statuses the project's Jira has
        bool repositorio = false;                         // a real remote, cloned into pasta/"repos"
    };

    BancadaDoCiclo();
    explicit BancadaDoCiclo(Opcoes opcoes);
    ~BancadaDoCiclo();
    BancadaDoCiclo(const BancadaDoCiclo&) = delete;
    BancadaDoCiclo& operator=(const BancadaDoCiclo&) = delete;

    PastaTemporaria pasta;
    std::shared_ptr<JiraEmMemoria> jira;
    std::shared_ptr<RelogioDeTeste> relogio;
    std::shared_ptr<EstadoDoCiclo> estado;
    std::shared_ptr<Historico> historico;
    std::shared_ptr<TurnoRoteirizado> turno;
    RegrasDoCiclo regras;
    // Prompt templates by name (each stage's, as "modelo <name>"); a missing one fails like
    // the loader does.
    std::map<std::string, std::string> prompts;
    // Whether a tool is installed; runs on the slot's thread (a test may block here).
    std::function<bool(Ferramenta)> instalada = [](Ferramenta) { return true; };
    // The chat replies received since a time; may throw. Empty: no replies. Copied when the
    // context is taken.
    using LerMensagens = std::function<std::vector<MensagemDoChat>(Instante desde)>;
    LerMensagens lerMensagens;
    // Whether the project has a chat; without one nothing is read or posted.
    bool comChat = true;
    // The git driver: the clone's when the bench has a repository, else one never run.
    Git git;
    std::atomic<bool> concessaoVencida{false};
    std::atomic<int> concessoesPerguntadas{0};

    // The context of this bench. The rules, the git driver and the chat reader are copied now;
    // the prompts, `instalada` and the recorders are read when called.
    ContextoDoCiclo contexto();
    // A cycle over `contexto()` whose grant is `concessaoVencida`; the bench stops it at its end.
    std::shared_ptr<Ciclo> ciclo();
    // A slot of this machine over `contexto()`.
    std::unique_ptr<AgenteDoCiclo> agente(const Vaga& vaga);

    // The remote and the seed working copy; only for a bench made with a repository.
    Repositorios& repos();
    // Runs the real git in a folder (the test fails on a non-zero exit), or on the remote.
    std::string gitEm(const std::filesystem::path& pasta, std::vector<std::string> args);
    std::string noRemoto(std::vector<std::string> args);
    // Pushes a branch with one commit to the remote, as another machine's development would.
    std::string branchNoRemoto(const std::string& branch, const std::string& arquivo, const std::string& conteudo);

    // A card waiting in `status`.
    void card(const std::string& chave, const std::string& titulo, const std::string& status,
              std::vector<std::string> etiquetas = {});
    std::string status(const std::string& chave) const;
    // The texts of the card's comments, oldest first.
    std::vector<std::string> comentarios(const std::string& chave) const;
    // The text of the latest comment the machine wrote on the card, as sent (Jira gives it
    // back as rich text, whose line breaks come back as paragraphs); reservations left out.
    std::string comentado(const std::string& chave) const;
    // The card's comments that hold reservation markers, oldest first.
    std::vector<Comentario> marcadores(const std::string& chave) const;
    // A reservation comment of another machine's slot, expiring at `ate`; gives its id.
    std::string reservaDeOutra(const std::string& chave, Instante ate);
    // The arguments of the Jira calls of `operacao`, in order.
    std::vector<std::vector<std::string>> chamadas(const std::string& operacao) const;

    std::vector<Evento> eventos() const;
    std::vector<Evento> eventos(const std::string& nome) const;
    // The recorded events with one of these names, in order.
    std::vector<Evento> eventosDe(const std::vector<std::string>& nomes) const;
    void esquecerEventos();
    std::vector<Aviso> avisos() const;

private:
    class Chat;

    std::optional<Repositorios> repos_;
    mutable std::mutex mutex_;
    std::vector<Evento> eventos_;
    std::vector<Aviso> avisos_;
    std::vector<std::weak_ptr<Ciclo>> ciclos_;
};

}  // namespace zentrivo::teste

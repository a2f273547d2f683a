#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Ciclo/RetratoDaMaquina.hpp"
#include "Nucleo/Ciclo/Tarefas.hpp"
#include "Nucleo/Ciclo/Vaga.hpp"
#include "Nucleo/Registros/AgenteEmExecucao.hpp"
#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Nucleo/Registros/CardDoJira.hpp"
#include "Nucleo/Registros/MensagemDoChat.hpp"
#include "Nucleo/Registros/SituacaoDaMaquina.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zentrivo {

class AgenteDoCiclo;
struct ContextoDoCiclo;
struct DonoDaReserva;

// The cycle of one machine on one project: the pass over the agent slots, the recovery task,
// the commands and the status. Its lock guards the slot map only; every call into the cycle
// state, Jira, the grant check or a slot happens without it. Its owner lets it go with
// `largar`: its slots finish the look they are in and end at their next check (the tasks hold
// the object until they end); `encerrar` is the teardown that stops them (agent runs are
// killed, waits end) and waits for them. `shared_from_this` is for the cycle's own tasks.
class Ciclo : public FonteDoRetrato, public std::enable_shared_from_this<Ciclo> {
public:
    // Whether the Portal's grant for this machine has lapsed. A throw counts as not lapsed.
    using BloqueiaCardNovo = std::function<bool()>;

    // The name of the recovery task (chat replies, then stranded cards).
    static constexpr const char* recolhimento = "recolher";

    // A cycle with no slot and no task; starts nothing.
    static std::shared_ptr<Ciclo> criar(ContextoDoCiclo contexto, BloqueiaCardNovo bloqueiaCardNovo);
    ~Ciclo() override;
    Ciclo(const Ciclo&) = delete;
    Ciclo& operator=(const Ciclo&) = delete;

    const ContextoDoCiclo& contexto() const noexcept { return *contexto_; }

    // The default event recorder of the cycle's context: one log entry, category "ciclo", with
    // the event name in clear and the fields (see `campos`) as private data. Cycle events stay
    // on the machine. Never fails.
    static void log(const std::string& evento, const std::map<std::string, std::string>& campos) noexcept;

    // The fields of an event as logged: "name=value" in name order, each value cut to its
    // first 300 characters (names are not cut), joined with single blanks.
    static std::string campos(const std::map<std::string, std::string>& campos);

    // The configured slots (Vaga::configuradas of the stored counts).
    std::vector<Vaga> vagas() const;

    // "pausada" when the machine is paused, else "concessao_vencida" when the grant lapsed
    // (asked only when not paused), else none.
    std::optional<std::string> bloqueio() const;

    // One pass: unless blocked (recorded as "passada"), starts the recovery task and a task for
    // every idle configured slot, and returns without waiting for any of them. Never throws.
    void passada() noexcept;

    // Waits until no task runs, tasks started meanwhile included, or `limite` passed (none: no
    // limit). True when none runs.
    bool aguardar(std::optional<std::chrono::milliseconds> limite = std::nullopt);

    // The slot object of a name, once the name was started; none before.
    std::shared_ptr<AgenteDoCiclo> agente(const std::string& nome) const;

    // The runs in progress of every slot, earliest start first (ties keep no order).
    std::vector<AgenteEmExecucao> emExecucao() const override;

    // The owner lets the cycle go without waiting: running slots finish their look and end at
    // their next check. Idempotent.
    void largar() noexcept;
    // Teardown (it lets the cycle go too): no task starts after it; running tasks are asked to
    // stop and waited for, but the caller's own.
    void encerrar() noexcept;

    // Commands and status.
    // Stores the machine pause ("não informado" for an empty `por`) and records it.
    void pausar(const std::string& por, const std::string& motivo) noexcept;
    // Clears the machine pause, records it and runs one pass.
    void retomar(const std::string& por) noexcept;
    // Stores the slot counts (clamped) and starts the idle configured slots unless blocked;
    // gives "agentes: grok N, claude N, codex N".
    std::string definirAgentes(AgentesConfig agentes, const std::string& por) noexcept;
    // The status the command API reports. Never throws.
    SituacaoDaMaquina situacao();

    // The machine snapshot read from this cycle. Never throws.
    RetratoDaMaquina retrato(const Fuso& fuso) const noexcept;

    // What the snapshot reads (FonteDoRetrato).
    Instante agora() const override;
    std::string maquina() const override;
    std::string projeto() const override;
    std::string versao() const override;
    std::optional<Instante> pausaDe(Ferramenta ferramenta) const override;
    std::optional<EstadoDoCiclo::Pausa> pausada() const override;
    std::optional<AgentesConfig> agentes() const override;
    std::vector<MensagemDoChat> respostasDaPausa() const override;
    std::shared_ptr<Historico> historico() const override;

    // Stranded cards.
    // Moves back to their waiting status the cards left in "dev" or "teste" with no live
    // reservation at two checks a settle wait apart; gives the moved keys. Never throws.
    std::vector<std::string> recolher(std::stop_token parar) noexcept;

    // Chat replies.
    // Reads and applies the new chat replies; gives how many were applied. Never throws.
    std::int64_t respostas(std::stop_token parar) noexcept;
    // Applies one reply: true when it changed its card. Throws CardOcupado when another owner
    // holds the card, and Jira's or the rules' failures.
    bool aplicar(const MensagemDoChat& mensagem, std::stop_token parar);
    // The decision on a reserved card: true when it changed the card. Jira failures pass on.
    bool decidir(const CardCompleto& card, const MensagemDoChat& mensagem, const std::string& marca,
                 const std::vector<Comentario>& pedidos);
    // Whether the reply came after the newest request comment (records why not).
    bool depoisDoPedido(const std::vector<Comentario>& comentarios, const MensagemDoChat& mensagem);
    // The implementation card of a validated screen: the one its marker names, or a new one.
    std::string cardDeImplementacao(const CardCompleto& card, const std::string& validadaPor);

private:
    struct Chave {};  // only `criar` builds a cycle

public:
    Ciclo(Chave, ContextoDoCiclo contexto, BloqueiaCardNovo bloqueiaCardNovo);

private:
    // Starts the slot's task unless it runs here, or its owner runs in another cycle of this
    // process.
    void iniciar(const Vaga& vaga);
    // Starts every configured slot that does not run.
    void iniciarVagas();
    // The slot loop: looks until a look does no useful work, the machine is blocked, the name
    // is no longer configured or the cycle was dropped.
    void rodar(const std::shared_ptr<AgenteDoCiclo>& agente, std::stop_token parar) noexcept;
    // The recovery task's body.
    void recolhimentoDe(std::stop_token parar) noexcept;
    void registrar(const std::string& evento, const std::map<std::string, std::string>& campos) const noexcept;

    // Chat replies.
    std::int64_t lerRespostas(std::stop_token parar);
    std::int64_t confirmadas(std::stop_token parar);
    bool aplicarUmaVez(const MensagemDoChat& mensagem, std::stop_token parar);
    bool decidirComReserva(const MensagemDoChat& mensagem, const DonoDaReserva& dono, std::stop_token parar);

    const std::unique_ptr<const ContextoDoCiclo> contexto_;
    const BloqueiaCardNovo bloqueiaCardNovo_;

    mutable std::mutex mutex_;  // guards agentes_
    std::map<std::string, std::shared_ptr<AgenteDoCiclo>> agentes_;

    std::atomic<bool> largado_{false};  // its owner let it go

    Tarefas tarefas_;  // its own lock
};

}  // namespace zentrivo

#pragma once

#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Ciclo/DonosEmUso.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"
#include "Nucleo/Ciclo/ResultadoDaOlhada.hpp"
#include "Nucleo/Ciclo/Vaga.hpp"
#include "Nucleo/Registros/AgenteEmExecucao.hpp"
#include "Nucleo/Registros/CardDoJira.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/Papel.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo {

// One agent slot of the cycle (claude-1, grok-2 ...): works on one card at a time, on the
// thread of its slot task only. Only `atual` is read from other threads. `stop` tokens are the
// cycle's teardown: a stage passes them to every wait and agent run, and checks nothing else.
class AgenteDoCiclo {
public:
    // The outcome of one agent run: the accepted answer object, the failure message, or the
    // tool's usage limit.
    struct Rodada {
        enum class Caso { concluida, falhou, limite };

        Caso caso = Caso::limite;
        nlohmann::json resposta = nlohmann::json::object();  // concluida
        std::string mensagem{};                              // falhou

        static Rodada concluida(nlohmann::json resposta) { return {.caso = Caso::concluida, .resposta = std::move(resposta)}; }
        static Rodada falhou(std::string mensagem) { return {.caso = Caso::falhou, .mensagem = std::move(mensagem)}; }
        static Rodada limite() { return {}; }

        bool operator==(const Rodada&) const = default;
    };

    // Accepts or rejects an agent's answer object; must not throw.
    using Validar = std::function<bool(const nlohmann::json& resposta)>;
    // A stage's work on a reserved card; may throw (Reserva::Perdida among others).
    using Trabalho = std::function<ResultadoDaOlhada()>;
    // The role an agent takes on a card, or none to leave the card alone; never throws.
    using PapelDe = std::function<std::optional<Papel>(const CardDoJira& card)>;
    // The last condition before reserving a card; may block and throw.
    using Aceita = std::function<bool(const CardDoJira& card)>;

    // A card held for this slot, freshly read with its comments, and the role to work it in.
    struct Escolhido {
        CardCompleto card{};
        Papel papel{};
        std::optional<DonosEmUso::Posse> posse{};  // the local claim on the card, kept while it is worked on
    };

    // Only the cycle creates slots. `dono` is the reservation owner of the slot.
    AgenteDoCiclo(Vaga vaga, ContextoDoCiclo contexto, DonoDaReserva dono);
    AgenteDoCiclo(const AgenteDoCiclo&) = delete;
    AgenteDoCiclo& operator=(const AgenteDoCiclo&) = delete;

    const Vaga& vaga() const noexcept { return vaga_; }
    const std::string& nome() const noexcept { return nome_; }
    Ferramenta ferramenta() const noexcept { return ferramenta_; }
    const ContextoDoCiclo& contexto() const noexcept { return contexto_; }
    const DonoDaReserva& dono() const noexcept { return dono_; }

    // The run in progress, none between runs. Safe from any thread.
    std::optional<AgenteEmExecucao> atual() const;

    // The slot's look for work: nothing when the tool is not installed or waits for its usage
    // window; else review and test, development, then analysis (a codex slot only when its
    // roles include the analyst). A stage failure is recorded ("erro") and returned. Never throws.
    ResultadoDaOlhada olhar(std::stop_token parar) noexcept;

    // Analysis stage.
    ResultadoDaOlhada analisar(std::stop_token parar);
    ResultadoDaOlhada analisar(const CardCompleto& card, const nlohmann::json& dados, const std::string& marca,
                               std::stop_token parar);
    bool publicarSeDono(const CardCompleto& card, const nlohmann::json& resposta);

    // Development stage.
    std::optional<ResultadoDaOlhada> desenvolver(std::stop_token parar);
    ResultadoDaOlhada desenvolver(const CardCompleto& card, std::stop_token parar);
    ResultadoDaOlhada falhaDoDev(const std::string& chave, const std::string& falha) noexcept;

    // The one place the cycle runs an agent: marks the slot busy, fills the template, runs the
    // tool, pauses the tool for the whole machine on a usage limit (with the chat notice),
    // records events and the run in the history. `validar` empty accepts every answer. Never throws.
    Rodada rodarAgente(Papel papel, const std::string& modelo, nlohmann::json variaveis, const CardCompleto& card,
                       const std::filesystem::path& pasta, const Validar& validar, std::stop_token parar) noexcept;

    // Stops a card that cannot go on: moves it to "pendencia", comments why and asks the queue
    // chat. Throws Reserva::Perdida when the slot no longer holds it (nothing else happens),
    // ErroDoCiclo without a "pendencia" status, and Jira's failures. Leaves the reservation.
    void pendencia(const CardCompleto& card, const std::string& motivo);

    // Review and test stage.
    std::optional<ResultadoDaOlhada> revisar(std::stop_token parar);
    // Runs `trabalho` on a card this slot reserved, after moving it to the stage's working
    // status when it is not there; always releases the reservation afterwards (also when the
    // move or the work throws); a lost reservation becomes the "reserva_perdida" result.
    ResultadoDaOlhada ocupando(const CardCompleto& card, std::string_view etapa, const Trabalho& trabalho);
    // An agent run of a stage that keeps the role's failure count: a completed run sets it to
    // 0, a failed one adds 1, a limit leaves it. The answer, or none. Never throws.
    std::optional<nlohmann::json> rodada(Papel papel, const std::string& modelo, nlohmann::json variaveis,
                                         const CardCompleto& card, const std::filesystem::path& pasta,
                                         std::stop_token parar) noexcept;
    ResultadoDaOlhada revisar(const CardCompleto& card, std::stop_token parar);
    ResultadoDaOlhada reprovar(const CardCompleto& card, const std::string& resumo, const std::vector<std::string>& achados);

    // Screen stage.
    ResultadoDaOlhada montarTela(const CardCompleto& card, std::stop_token parar);
    ResultadoDaOlhada revisarTela(const CardCompleto& card, std::stop_token parar);

    // Picking the next card.
    std::optional<Escolhido> proximo(std::string_view etapa, std::string_view espera, const PapelDe& papelDe,
                                     const Aceita& aceita, std::stop_token parar);

    // The text of a failure for people: a Jira refusal for lack of permission (401, 403) gets
    // the hint about the token's scope after its sentence; any other failure is its sentence.
    static std::string comDica(const std::exception& erro);

    // The object a JSON text holds; nothing for invalid JSON or another kind of value.
    static std::optional<nlohmann::json> objeto(std::string_view texto);

    // An object as compact JSON with sorted keys and "/" escaped; nothing for another kind of value.
    static std::optional<std::string> texto(const nlohmann::json& objeto);

private:
    // Records an event through the context; never throws.
    void registrar(const std::string& evento, const std::map<std::string, std::string>& campos) const noexcept;
    // Releases this slot's reservation of a card; a marker left behind expires on its own. Never throws.
    void soltar(const std::string& chave) const noexcept;
    // Comments on a card when Jira takes it; a comment after the card moved is best effort.
    void comentarSemFalhar(const std::string& chave, const std::string& texto) const noexcept;
    // Sets or clears the run in progress.
    void definirAtual(std::optional<AgenteEmExecucao> atual);
    // The usage-limit path of rodarAgente: stores the pause, records it, sends the notice.
    void pausarPorLimite(const std::string& chave, const std::optional<Instante>& retomada,
                         const std::string& descricao) noexcept;

    const Vaga vaga_;
    const std::string nome_;  // vaga_.nome()
    const Ferramenta ferramenta_;
    const ContextoDoCiclo contexto_;
    const DonoDaReserva dono_;

    mutable std::mutex mutex_;  // guards atual_ only
    std::optional<AgenteEmExecucao> atual_{};
};

}  // namespace zentrivo

#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Historico/Historico.hpp"
#include "Nucleo/Plataforma/ChamadaHttp.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"
#include "Nucleo/Portal/ErroDoPortal.hpp"
#include "Nucleo/Registros/Evento.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrivo {

// The machine's link to the Portal's integration API: the machine entry (its command address,
// version and command key), the link state in the history's key/value row "portal_ligacao",
// the command key, and the upload of the event outbox in bounded batches.
//
// Thread-safe: fields are constant but for the upload flag, which keeps two sending loops of
// one link apart, and the command key in memory, under its own lock; the link state is merged
// key by key by the history store, so concurrent merges never lose each other's keys.
class Ligacao {
public:
    static constexpr std::string_view itemDaChave = ItensDoCofre::chaveDasChamadas;
    // Event types `evento` accepts.
    static constexpr std::array<std::string_view, 4> tipos{"sessao_inicio", "sessao_fim", "tarefa", "falha"};
    // POST requests of one upload run, halves included.
    static constexpr int orcamento = 6;
    // Events of one request, and the body bytes (each event counted with 2 more) of one request
    // unless a single event is larger.
    static constexpr std::size_t eventosPorLote = 100;
    static constexpr std::size_t bytesPorLote = 204'800;
    // Rows of each history table mirrored into the outbox per run.
    static constexpr std::int64_t linhasPorTabela = 500;
    // The longest pause a Retry-After can ask for, in seconds (larger hints would overflow the
    // time arithmetic).
    static constexpr std::int64_t esperaMaxima = 86'400;

    using Consulta = std::vector<std::pair<std::string, std::string>>;

    // One item of a batch: the outbox row id, the event id the Portal acknowledges (the body's
    // text "id", else the row id) and the stored body.
    struct ItemDoLote {
        std::string fila;
        std::string id;
        std::string corpo;
        bool operator==(const ItemDoLote&) const = default;
    };

    static const Logger& log();

    // Throws ErroDoPortal "o endereço do Portal precisa começar com https://" unless `portal` is
    // an https address; std::invalid_argument without a collaborator. `maquina` is cleaned and
    // cut to 120 characters, `versao` to 40, `projeto` trimmed. Times are written in `fuso`.
    Ligacao(std::string portal, std::string ambiente, std::string maquina, std::string projeto, std::string versao,
            std::shared_ptr<Cofre> cofre, std::shared_ptr<Historico> historico, std::shared_ptr<Rede> rede,
            std::shared_ptr<Relogio> relogio, Fuso fuso);
    Ligacao(const Ligacao&) = delete;
    Ligacao& operator=(const Ligacao&) = delete;

    // The Portal address without trailing "/", "|", the environment: the tag of outbox and
    // history rows.
    std::string origem() const;
    const std::string& maquina() const noexcept { return maquina_; }
    const std::string& projeto() const noexcept { return projeto_; }

    // --- Entry ---

    // Registers the machine at the Portal with its command address (validated first), version
    // and command key; re-queues the project's history once after the credential changed or
    // the Portal refused it. Returns the text for people. A bad address or a key the secret
    // store refuses fails without touching the link state; a Portal failure is recorded
    // (falhou) and thrown.
    std::string entrar(const std::string& endereco, std::stop_token parar = {});

    // The key of the local command API, created once (32 secure random bytes, base64url
    // without padding) and reused. Throws ErroDoCofre when the store does not keep it.
    std::string chave();
    // The command key as this link holds it in memory for its life: read from the store when the
    // link is made (again by an upload run while the store gave none), replaced when `chave()`
    // creates one; nothing before. Never touches the store, so the command API can ask it on
    // every request.
    std::optional<std::string> chaveEmMemoria() const;

    // --- Link state ---

    // The link state; empty when absent or unreadable. Never fails.
    nlohmann::json estado() const noexcept;
    // The stored text of the link state, or "{}". Never fails.
    std::string estadoEmJSON() const noexcept;
    // Merges the changes into the link state (top-level keys replace, null included) and returns
    // the merged state; empty when anything fails. Never fails.
    nlohmann::json registrar(const nlohmann::json& mudancas) noexcept;
    // The changes of a success: "ultimo_ok" now and the failure keys cleared; the grant when the
    // answer has a "concessao_ate" and a fingerprint is given.
    nlohmann::json aceita(const nlohmann::json& resposta, const std::optional<std::string>& marca) const;
    // Records a failure: reason, status, "reentrar" (kept, or set by 401) and, for 429, the
    // pause "espera_ate" (Retry-After in whole seconds, 1 to 86 400; 60 without a usable one).
    // Logs only when the reason changed. Never fails.
    void falhou(const ErroDoPortal& erro) noexcept;

    // --- Upload ---

    // Queues one event of the link's own (a type of `tipos`, on a link with a project) and
    // returns its id; nothing when nothing was queued.
    std::optional<std::string> evento(std::string_view tipo, std::optional<Ferramenta> agente,
                                      const std::optional<std::string>& execucaoId,
                                      const nlohmann::json& campos = nlohmann::json::object());
    // One upload run: registers again when due, mirrors the history into the outbox and sends
    // it. The number of events that left the waiting state. Never fails.
    std::int64_t subir(const std::string& endereco, std::stop_token parar = {}) noexcept;
    // Sends the outbox within the run's budget; returns the same kind of number. A second call
    // while one runs returns 0 at once. Never fails. A batch the Portal refuses (400, 409, 413) is
    // halved, first half first, until the refused events stand alone; the next run goes on where
    // the budget ended. An event refused alone is set aside with the reason when the Portal took
    // another request in the same run; otherwise (a Portal refusing everything) it stays waiting
    // and goes again in a later batch.
    std::int64_t enviarFila(std::stop_token parar = {}) noexcept;

    // The items of the next request from the waiting events in order: at most 100, and no more
    // body bytes than the budget once one is taken (the first is always taken).
    static std::vector<ItemDoLote> lote(const std::vector<Evento>& eventos);

    // --- Requests ---

    // One call of the integration API under `portal`: the machine credential as bearer, the
    // body (when given) as JSON, 10 s, sent once. The answer object of a 2xx; otherwise
    // ErroDoPortal with the status, the Portal's "message" (a list joined by "; ") or
    // "HTTP <status>", and Retry-After as the wait hint. Path segments taken from outside text
    // must come through Texto::segmentoDeUrl.
    static nlohmann::json pedir(std::string_view metodo, std::string_view caminho, const Consulta& consulta,
                                const std::optional<std::string>& corpo, std::string_view portal, Cofre& cofre,
                                const ChamadaHttp& http, std::stop_token parar = {});

    // The machine's own address trimmed and without trailing "/"; throws ErroDoPortal "o
    // endereço da máquina precisa ser http ou https, com host e porta, sem caminho" unless it is
    // an http(s) address of at most 200 characters with host and port and nothing else.
    static std::string validar(std::string_view endereco);

private:
    // Posts one batch, not empty, taking one request from a budget of at least one. Rows the
    // answer acknowledges are marked sent in one transaction, and nothing is returned; a refusal
    // with 400, 409 or 413 gives its reason; any other failure is thrown.
    std::optional<std::string> mandar(std::span<const ItemDoLote> itens, int& restante, std::optional<nlohmann::json>& ultima,
                                      std::stop_token parar);
    // The kept parts of a refused batch as items of the events still waiting (others dropped).
    std::deque<std::vector<ItemDoLote>> retomar(const std::vector<Evento>& pendentes) const;
    std::optional<std::string> marcaAtual() const;
    std::string agoraTexto() const;
    // Reads the key from the store into memory; a missing or unreadable one leaves memory alone.
    void lerChave() noexcept;

    const std::string portal_;
    const std::string ambiente_;
    const std::string maquina_;
    const std::string projeto_;
    const std::string versao_;
    const std::shared_ptr<Cofre> cofre_;
    const std::shared_ptr<Historico> historico_;
    const std::shared_ptr<Relogio> relogio_;
    const ChamadaHttp http_;
    const Fuso fuso_;
    std::atomic<bool> subindo_{false};
    mutable std::mutex chaveTrava_;
    std::optional<std::string> chave_;
    // What is left of a batch the Portal refused (400, 409, 413): the parts still to send, in
    // order, as outbox row ids. Kept from one run to the next so that halving goes on where the
    // last run's budget ended instead of starting again from a full batch. Touched only by the
    // run holding `subindo_`.
    std::deque<std::vector<std::string>> partes_;
};

}  // namespace zentrivo

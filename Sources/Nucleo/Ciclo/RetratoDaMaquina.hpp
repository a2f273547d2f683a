#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Registros/MensagemDoChat.hpp"
#include "Nucleo/Historico/NumerosDeHoje.hpp"
#include "Nucleo/Historico/ResumoDoHistorico.hpp"
#include "Nucleo/Registros/AgenteEmExecucao.hpp"
#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Nucleo/Registros/ContagemDaFila.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/Papel.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrivo {

class Historico;

// One picture of the machine for the window and the status-bar panel, built anew on every
// request. The first four fields, `agentes`, `emExecucao`, `pausas`, `respostasDaPausa`, `hoje`
// and `fila` are always filled; `erro` holds the text of the failure that stopped the reads,
// and the sections after it keep their zero or absent values.
struct RetratoDaMaquina {
    std::string maquina{};
    std::string projeto{};
    std::string versao{};
    Instante geradoEm{};
    std::optional<EstadoDoCiclo::Pausa> pausada{};
    AgentesConfig agentes{};
    std::vector<AgenteEmExecucao> emExecucao{};  // earliest start first
    std::map<Ferramenta, Instante> pausas{};     // only usage pauses ending after geradoEm
    std::vector<MensagemDoChat> respostasDaPausa{};
    NumerosDeHoje hoje{};
    std::optional<ResumoDoHistorico> resumo{};  // last 30 days
    ContagemDaFila fila{};
    std::optional<std::string> erro{};

    // How many runs in progress use that tool.
    std::int64_t trabalhando(Ferramenta ferramenta) const;

    bool operator==(const RetratoDaMaquina&) const = default;
};

// The runs in progress with that role, in their order; asking for the reviewer also gives the
// UX reviewer's runs (asking for the UX reviewer gives only those).
std::vector<AgenteEmExecucao> emExecucao(const RetratoDaMaquina& retrato, Papel papel);

// What the snapshot reads of the agents cycle. The cycle implements it over its context, its
// persisted state and its agent slots; each call may take that owner's lock, and no call is
// made while another is in progress.
class FonteDoRetrato {
public:
    virtual ~FonteDoRetrato() = default;

    virtual Instante agora() const = 0;  // the cycle's clock
    virtual std::string maquina() const = 0;
    virtual std::string projeto() const = 0;
    virtual std::string versao() const = 0;
    // The stored end of that tool's usage pause, whether or not it has passed.
    virtual std::optional<Instante> pausaDe(Ferramenta ferramenta) const = 0;
    virtual std::optional<EstadoDoCiclo::Pausa> pausada() const = 0;
    virtual std::optional<AgentesConfig> agentes() const = 0;  // stored agent counts
    virtual std::vector<AgenteEmExecucao> emExecucao() const = 0;  // earliest start first
    virtual std::vector<MensagemDoChat> respostasDaPausa() const = 0;  // pending replies, in order
    virtual std::shared_ptr<Historico> historico() const = 0;  // may be null
};

// Assembles the picture: the cycle's fields, then from the history (when there is one) today's
// numbers, the 30-day summary and the outbox counts of the current Portal, in that order, each
// only when the one before it succeeded. Never throws: a failure of the history, or of the
// source itself, becomes `erro`, and what was read before it is kept. Holds no lock of its own.
RetratoDaMaquina montarRetrato(const FonteDoRetrato& fonte, const Fuso& fuso) noexcept;

}  // namespace zentrivo

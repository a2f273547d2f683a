#pragma once

#include "Apoio/JiraFalso.hpp"
#include "Nucleo/Agentes/TurnoDoAgente.hpp"
#include "Nucleo/Jira/OperacoesDoJira.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo::teste {

// Watches several machines race on one Jira world and one remote, and notes every broken
// rule as it happens. The machines' Jira clients and agent runners are wrapped
// (`JiraObservado`, `TurnoObservado`) so each write is attributed to the slot that made it:
// a slot thread owns whatever owner its reservation markers name. Wall-clock times stamp
// marker writes and agent runs; the remote's hooks stamp the base branch's updates with the
// same clock. Markers count as live while they exist: the race must stay well inside the
// reservation's validity (the race checks its reference times).
class Observatorio {
public:
    using Marco = std::chrono::system_clock::time_point;

    struct Marca {
        std::int64_t id = 0;
        std::string dono{};
    };

    // One agent run on a card, by stage ("dev", "teste", "analise").
    struct Rodada {
        std::string chave{};
        std::string etapa{};
        std::string maquina{};
        Marco inicio{};
        Marco fim{};
    };

    // `etapas`: Jira status name -> stage key, for the statuses the race goes through.
    Observatorio(JiraFalso& mundo, std::map<std::string, std::string> etapas);

    // The stage key of a status name (the name itself when it is no stage).
    std::string etapaDe(const std::string& status) const;
    // The card's stage now, from the world.
    std::string etapa(const std::string& chave) const;
    // The card's markers now, lowest comment id first.
    std::vector<Marca> marcas(const std::string& chave) const;
    // Whether a marker of `dono` written through the observed clients is still there.
    bool segurando(const std::string& dono) const;

    // Notes a broken rule.
    void falha(std::string texto);
    // Checks that `dono` (the acting slot; empty when the thread never reserved, then any slot
    // of `maquina` passes) holds the card now: its marker is the lowest live one.
    void conferirDono(const std::optional<std::string>& dono, const std::string& maquina, const std::string& chave,
                      std::string_view passo);

    void marcaEscrita(const std::string& chave, const std::string& id, const std::string& dono, Marco desde, Marco ate);
    void marcaApagada(const std::string& chave, const std::string& id, Marco desde, Marco ate);
    void movido(const std::string& chave, const std::string& de, const std::string& para);
    void comentado();
    void rodou(Rodada rodada);

    // Installs the hooks that stamp each update of `base` on the bare remote `remoto`.
    void vigiarRemoto(const std::filesystem::path& remoto, const std::string& base);

    // After the race. The merge commits on the remote's base by card key (subject "KEY: title").
    std::map<std::string, int> unioes() const;
    // Every merge happened while exactly one slot held its card for the whole push.
    void conferirUnioes();
    // Each card's stages, first to last, follow the stage graph.
    void conferirCaminhos(const std::map<std::string, std::string>& inicio);
    // No two runs of one stage on one card overlapped.
    void conferirRodadas();

    std::vector<std::string> falhas() const;
    std::vector<std::string> caminho(const std::string& chave) const;
    std::size_t movimentos() const;
    std::size_t comentarios() const;
    std::size_t rodadas() const;

private:
    struct Historia {
        std::int64_t id = 0;
        std::string dono{};
        Marco escritaDesde{};
        Marco escritaAte{};
        std::optional<Marco> apagadaDesde{};
        std::optional<Marco> apagadaAte{};
    };

    std::string git(std::vector<std::string> argumentos) const;

    JiraFalso& mundo_;
    const std::map<std::string, std::string> etapas_;
    std::filesystem::path remoto_;
    std::string base_;

    mutable std::mutex mutex_;
    std::vector<std::string> falhas_;
    std::map<std::string, std::vector<Historia>> historias_;
    std::map<std::string, std::vector<std::string>> caminhos_;
    std::vector<Rodada> rodadas_;
    std::size_t movimentos_ = 0;
    std::size_t comentarios_ = 0;
};

// A machine's Jira client as the race sees it: every write checked and recorded.
class JiraObservado : public OperacoesDoJira {
public:
    // `maquina`: the machine's host name (its owners start with it and "~").
    JiraObservado(std::shared_ptr<OperacoesDoJira> real, std::shared_ptr<Observatorio> observatorio, std::string maquina);

    const std::vector<std::string>& somente() const noexcept override { return real_->somente(); }
    std::optional<Instante> horaDoServidor() const override { return real_->horaDoServidor(); }
    std::vector<CardDoJira> buscar(const std::optional<std::string>& jql, int limite) override {
        return real_->buscar(jql, limite);
    }
    std::map<std::string, std::string> transicoes(const std::string& chave) override { return real_->transicoes(chave); }
    void mover(const std::string& chave, const std::string& status) override;
    std::vector<Comentario> comentarios(const std::string& chave, int limite) override {
        return real_->comentarios(chave, limite);
    }
    std::string comentar(const std::string& chave, const std::string& texto) override;
    void apagarComentario(const std::string& chave, const std::string& id) override;
    std::string criar(const std::string& titulo, const std::string& descricao, const std::string& tipo,
                      const std::vector<std::string>& etiquetas) override;
    CardCompleto card(const std::string& chave) override { return real_->card(chave); }
    std::vector<std::string> statusDoProjeto() override { return real_->statusDoProjeto(); }

private:
    const std::shared_ptr<OperacoesDoJira> real_;
    const std::shared_ptr<Observatorio> observatorio_;
    const std::string maquina_;
};

// A machine's agent runner as the race sees it: each run is stamped, and must be on a card
// its slot holds.
class TurnoObservado : public TurnoDoAgente {
public:
    TurnoObservado(std::shared_ptr<const TurnoDoAgente> real, std::shared_ptr<Observatorio> observatorio, std::string maquina);

    ResultadoDoAgente rodarTurno(Ferramenta ferramenta, Papel papel, const std::string& prompt, const std::filesystem::path& em,
                                 std::optional<std::chrono::nanoseconds> tempo, std::stop_token parar) const override;

private:
    const std::shared_ptr<const TurnoDoAgente> real_;
    const std::shared_ptr<Observatorio> observatorio_;
    const std::string maquina_;
};

}  // namespace zentrivo::teste

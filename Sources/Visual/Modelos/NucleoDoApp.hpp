#pragma once

#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Maquina/Ritmo.hpp"
#include "Nucleo/Portal/Sessao.hpp"
#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Nucleo/Teams/SharePoint.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentrivo {
class Maquina;
class Navegador;
}  // namespace zentrivo

namespace zentrivo::visual {

// An action of the machine screen on the running cycle, recorded with the author "painel".
struct AcaoNoCiclo {
    static constexpr std::string_view autor = "painel";

    struct Pausar {
        bool operator==(const Pausar&) const = default;
    };
    struct Retomar {
        bool operator==(const Retomar&) const = default;
    };
    struct DefinirAgentes {
        AgentesConfig agentes;
        bool operator==(const DefinirAgentes&) const = default;
    };
    struct DecidirResposta {
        std::string id;
        bool confirmar = false;
        bool operator==(const DecidirResposta&) const = default;
    };

    std::variant<Pausar, Retomar, DefinirAgentes, DecidirResposta> valor;
    bool operator==(const AcaoNoCiclo&) const = default;
};

// The core as the window model reaches it: the machine, its session and the browser opener.
// Every call but `nome`, `temNavegador` and `relogio` blocks (network, SQLite, processes), so
// only the bridge's workers and the beat's thread make them; each may be called from several
// threads at once.
class NucleoDoApp {
public:
    virtual ~NucleoDoApp() = default;

    virtual const std::string& nome() const = 0;  // the machine's name
    virtual bool temNavegador() const = 0;
    virtual std::shared_ptr<Relogio> relogio() const = 0;

    // The session: one renewal when a refresh token is stored; whether a session is held.
    virtual bool retomarSessao(std::stop_token parar) = 0;
    virtual bool conectada() = 0;
    virtual std::optional<std::string> pessoa() = 0;
    // The browser sign-in; a stop gives `cancelada`.
    virtual ResultadoDaEntrada entrar(std::stop_token parar) = 0;
    // Signs out; the answer is of no use to the window.
    virtual void sair(std::stop_token parar) = 0;
    // Whether a project is chosen on this machine.
    virtual bool temProjeto() = 0;

    // The machine: prepares and registers it at the Portal (throws the refusal or the failure).
    virtual void entrarNaMaquina() = 0;
    virtual void preparar() = 0;
    virtual void tique() = 0;
    virtual std::int64_t intervaloMin() = 0;
    // The snapshot of the running cycle, or the reason why none runs.
    virtual LeituraDaMaquina ler() = 0;
    virtual std::vector<ItemDaVerificacao> verificacao() = 0;
    // Runs the action on the running cycle; nothing without one.
    virtual void agir(const AcaoNoCiclo& acao) = 0;
};

// The production core: a machine, the clock it was composed with and, when the program has
// one, the browser opener.
class NucleoDaMaquina final : public NucleoDoApp {
public:
    NucleoDaMaquina(std::shared_ptr<Maquina> maquina, std::shared_ptr<Navegador> navegador, std::shared_ptr<Relogio> relogio);

    const std::string& nome() const override;
    bool temNavegador() const override { return navegador_ != nullptr; }
    std::shared_ptr<Relogio> relogio() const override { return relogio_; }

    bool retomarSessao(std::stop_token parar) override;
    bool conectada() override;
    std::optional<std::string> pessoa() override;
    ResultadoDaEntrada entrar(std::stop_token parar) override;
    void sair(std::stop_token parar) override;
    bool temProjeto() override;

    void entrarNaMaquina() override;
    void preparar() override;
    void tique() override;
    std::int64_t intervaloMin() override;
    LeituraDaMaquina ler() override;
    std::vector<ItemDaVerificacao> verificacao() override;
    void agir(const AcaoNoCiclo& acao) override;

private:
    const std::shared_ptr<Maquina> maquina_;
    const std::shared_ptr<Navegador> navegador_;
    const std::shared_ptr<Relogio> relogio_;
};

}  // namespace zentrivo::visual

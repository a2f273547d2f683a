#pragma once

#include "Nucleo/Agentes/AmbienteDosAgentes.hpp"
#include "Nucleo/Agentes/InstalacaoDosAgentes.hpp"
#include "Nucleo/Assistente/ServicoDoAssistente.hpp"
#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Ciclo/Ciclo.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Historico/Historico.hpp"
#include "Nucleo/Portal/Sessao.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"
#include "Nucleo/Teams/Teams.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zentrivo {

class Maquina;
class ProjetoPortal;

// Runs one login check: program, arguments, the complete environment; gives the exit status
// (-1 when it was killed at its time limit). Throws when it cannot start or was stopped.
using ConsultaDeLogin =
    std::function<std::int32_t(const std::filesystem::path& programa, const std::vector<std::string>& argumentos,
                               const std::map<std::string, std::string>& ambiente, std::stop_token parar)>;

// What the setup assistant is built from; assistenteDaMaquina fills it from the machine.
struct AjustesDoAssistente {
    std::shared_ptr<Sessao> sessao = nullptr;
    std::string portal{};                  // the Portal's address (build settings)
    std::string maquina{};                 // the machine's name
    std::filesystem::path pasta{};         // the data folder
    std::filesystem::path repositorios{};  // the clone folder: one clone per project key
    std::shared_ptr<Cofre> cofre = nullptr;
    std::shared_ptr<Historico> historico = nullptr;
    std::shared_ptr<Rede> rede = nullptr;
    std::shared_ptr<Relogio> relogio = nullptr;
    Fuso fuso = Fuso::utc();
    std::shared_ptr<EstadoDoCiclo> estado = nullptr;
    // The machine's cycle when the assistant was built, if any; never refreshed.
    std::shared_ptr<Ciclo> ciclo = nullptr;
    // The tools' folders and the git program (absent git: nothing is cloned).
    AmbienteDosAgentes ambiente{};
    // The application's environment git starts from.
    std::map<std::string, std::string> origem{};
    // The Microsoft application id ("ClientIdDoTeams") and the vendor addresses.
    std::string clientIdDoTeams{};
    AjustesDoTeams teams{};
    // none: consultaComPrazo.
    ConsultaDeLogin consultar = nullptr;
    // none: the installer over `ambiente` and `rede`.
    std::shared_ptr<const InstalacaoDosAgentes> instalacao = nullptr;
    // The owner's stop (application quit): every wait of every operation ends on it.
    std::stop_token parar{};
};

// The core service behind the setup of a machine: the person's projects, the import of one
// (checks, configuration from the Portal, repository clone), the agent tools' survey and
// installation, the Microsoft device-code sign-in, the Teams and SharePoint check and the saved
// agent counts. Built fresh each time the assistant opens.
//
// Thread-safe: its fields never change after construction; only the running survey is shared
// under a lock, which is never held across a wait. Teams clients are built per operation from
// the stored projection (no network), so each operation's own stop reaches them.
class Assistente final : public ServicoDoAssistente {
public:
    // The limit of one login check.
    static constexpr std::chrono::seconds tempoDaConsulta{30};

    static const Logger& log();

    // The login-status command of a tool, as arguments of its own program: claude "auth status",
    // codex "login status"; Grok Build has none.
    static std::optional<std::vector<std::string>> consultaDeLogin(Ferramenta ferramenta);

    // The machine's login check: runs `programa` in the per-user temporary folder with no standard
    // input and exactly `ambiente`, killed with its group at `tempo`: its exit status, -1 at the
    // limit. Throws FalhaDoAgente when it cannot start or `parar` stopped it.
    static std::int32_t consultaComPrazo(const std::filesystem::path& programa, const std::vector<std::string>& argumentos,
                                         const std::map<std::string, std::string>& ambiente, std::stop_token parar,
                                         std::chrono::nanoseconds tempo = tempoDaConsulta);

    // Throws std::invalid_argument without the session, secret store, history store, transport,
    // clock or cycle state.
    explicit Assistente(AjustesDoAssistente ajustes);

    std::vector<ProjetoDaPessoa> projetos(std::stop_token parar) override;
    std::string importar(const std::string& chave, std::stop_token parar) override;
    std::map<Ferramenta, FerramentaLocal> ferramentas(std::stop_token parar) override;
    void instalar(Ferramenta ferramenta, std::stop_token parar) override;
    bool temTeams() override;
    bool microsoftConectada() override;
    CodigoDeLogin pedirCodigoDaMicrosoft(std::stop_token parar) override;
    void aguardarMicrosoft(const CodigoDeLogin& codigo, std::stop_token parar) override;
    std::vector<ItemDaVerificacao> verificar(std::stop_token parar) override;
    void concluir(const AgentesConfig& agentes) override;
    bool clonado() override;
    AgentesConfig agentes() override;

    // The project this machine serves, if any.
    std::optional<std::string> projetoAtual() const;

private:
    struct Integracoes {
        std::shared_ptr<Teams> teams;
        std::optional<SharePoint> sharepoint;
    };
    struct Levantamento {
        bool pronto = false;
        std::map<Ferramenta, FerramentaLocal> resultado;
    };

    std::unique_ptr<ProjetoPortal> projetoPortal(const std::string& chave) const;
    // The current project's Teams client (and SharePoint writer), stopping on `parar`; none
    // without a current project, a usable projection or Teams switched on.
    std::optional<Integracoes> integracoes(std::stop_token parar) const;
    Integracoes exigirTeams(std::stop_token parar) const;
    std::map<Ferramenta, FerramentaLocal> levantar(std::stop_token parar) const noexcept;
    std::string clonar(const std::string& chave, const ProjetoPortal& projeto, std::stop_token parar) const;

    const AjustesDoAssistente ajustes_;
    const std::shared_ptr<const InstalacaoDosAgentes> instalacao_;

    std::mutex levantando_;  // guards emCurso_; never held across a check
    std::condition_variable_any terminou_;
    std::shared_ptr<Levantamento> emCurso_;
};

// The assistant of the machine's current parts (session, folders, stores, cycle state and
// cycle, tools, git, Teams settings, stop).
std::shared_ptr<Assistente> assistenteDaMaquina(const Maquina& maquina);

}  // namespace zentrivo

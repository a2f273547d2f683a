#pragma once

#include "Nucleo/Agentes/AmbienteDosAgentes.hpp"
#include "Nucleo/Agentes/TurnoDoAgente.hpp"
#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Chamadas/Chamadas.hpp"
#include "Nucleo/Chamadas/EscutaDasChamadas.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Historico/Historico.hpp"
#include "Nucleo/Jira/Jira.hpp"
#include "Nucleo/Maquina/MontagemDoApp.hpp"
#include "Nucleo/Maquina/PartesDoProjeto.hpp"
#include "Nucleo/Plataforma/Cofre.hpp"
#include "Nucleo/Plataforma/Rede.hpp"
#include "Nucleo/Portal/Sessao.hpp"
#include "Nucleo/Registros/Comando.hpp"
#include "Nucleo/Teams/Teams.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace zentrivo {

// The machine's long-lived parts and settings that its project-bound parts are built on.
struct BaseDasPartes {
    MontagemDoApp montagem{};
    std::string nome{};                              // the host name
    std::filesystem::path pasta{};                   // the data folder
    std::optional<std::filesystem::path> prompts{};  // the install tree's "projetos", if any
    std::shared_ptr<Cofre> cofre{};
    std::shared_ptr<Rede> rede{};
    std::shared_ptr<Relogio> relogio{};
    Fuso fuso = Fuso::utc();
    std::map<std::string, std::string> origem{};  // the environment git starts from
    AmbienteDosAgentes ambiente{};
    std::shared_ptr<Historico> historico{};
    std::shared_ptr<Sessao> sessao{};
    std::shared_ptr<EstadoDoCiclo> estado{};
    std::shared_ptr<const TurnoDoAgente> turno{};
    // The vendor addresses of the production clients; their stop tokens are the machine's.
    AjustesDoJira jira{};
    AjustesDoTeams teams{};
    std::stop_token parar{};  // the machine's stop
};

// What a project's cycle is assembled from: its key, its folders (checked by the machine) and
// its configuration.
struct PedidoDoCiclo {
    const std::string& chave;
    const std::filesystem::path& repositorio;
    const std::filesystem::path& worktrees;
    const nlohmann::json& configuracao;
    const ConfiguracaoDoProjeto& projeto;
};

// The cycle's context and the Microsoft clients it was given (none: Teams is not configured).
struct PecasDoCiclo {
    ContextoDoCiclo contexto;
    std::optional<ConfiguracaoDoProjeto::Integracoes> microsoft;
};

// Builds a machine's project-bound parts (production: FabricaDoPortal; tests: a fake). Called
// by the machine outside its locks, from any of its threads.
class FabricaDasPartes {
public:
    virtual ~FabricaDasPartes() = default;
    // The project configuration of a project key; a throw means none is held.
    virtual std::shared_ptr<ConfiguracaoDoProjeto> projeto(const std::string& chave) = 0;
    // The Portal link of a project key; a throw means none is held.
    virtual std::shared_ptr<LigacaoDoProjeto> ligacao(const std::string& chave) = 0;
    // The command listener serving `alvo` and proving requests with `chaveDasChamadas` (asked per
    // request, so it must not block), listening when it returns; none when the build names no
    // address for it. Throws when it cannot open.
    virtual std::unique_ptr<EscutaDasChamadas> escuta(const std::string& chave, Chamadas::Chave chaveDasChamadas,
                                                      std::shared_ptr<Comandada> alvo) = 0;
    // The cycle's context with Jira, git, the chat and the prompt loader. Throws ErroDoCiclo
    // (or the client's failure) when the cycle cannot be assembled.
    virtual PecasDoCiclo ciclo(const PedidoDoCiclo& pedido) = 0;
    // Writes the architecture document inside the read-only worktree `pasta` and gives its file.
    virtual std::filesystem::path arquitetar(const ContextoDoCiclo& contexto, const std::filesystem::path& pasta,
                                             std::stop_token parar) = 0;
};

}  // namespace zentrivo

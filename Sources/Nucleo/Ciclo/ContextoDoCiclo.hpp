#pragma once

#include "Nucleo/Agentes/RegistrosDoAgente.hpp"
#include "Nucleo/Agentes/TurnoDoAgente.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Ciclo/Ciclo.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Registros/MensagemDoChat.hpp"
#include "Nucleo/Ciclo/RegrasDoCiclo.hpp"
#include "Nucleo/Git/Git.hpp"
#include "Nucleo/Jira/OperacoesDoJira.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/Papel.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo {

class Historico;

// What the cycle works with, handed to it once and copied into every agent slot: the rules,
// the project, the services (shared by every copy) and the operations it uses instead of
// reaching the platform itself. Every operation may be called from any thread, also at once,
// and is called without any lock of the cycle held.
struct ContextoDoCiclo {
    // The text of a prompt template by file name; throws when it cannot be read.
    using Prompt = std::function<std::string(const std::string& nome)>;
    // The chat replies received since a time; may throw.
    using LerMensagens = std::function<std::vector<MensagemDoChat>(Instante desde)>;
    // Posts a message to the chat chosen for a kind of notice; never fails.
    using Avisar = std::function<void(const std::string& tipo, const std::string& mensagem)>;
    // Whether a tool's command-line program is installed.
    using Instalada = std::function<bool(Ferramenta)>;
    // Records one event (lower-case words joined by "_") with text fields; never fails.
    using Registrar = std::function<void(const std::string& evento, const std::map<std::string, std::string>& campos)>;

    RegrasDoCiclo regras{};
    std::string projeto{};
    std::string versao{};
    std::shared_ptr<OperacoesDoJira> jira{};
    Git git;
    std::shared_ptr<EstadoDoCiclo> estado{};
    std::shared_ptr<const TurnoDoAgente> turno{};  // runs the agents
    Prompt prompt{};
    std::shared_ptr<Historico> historico{};  // runs are recorded when present
    LerMensagens lerMensagens{};           // empty: the project has no chat, no replies are read
    Avisar avisar{};                       // empty: the project has no chat, nothing is posted
    Instalada instalada{};
    // The clock, and the one wait of the cycle (the settle waits of reservations).
    std::shared_ptr<Relogio> relogio{};
    Registrar registrar = Ciclo::log;

    Instante agora() const { return relogio->agora(); }

    // The card's browse link: the site (less one trailing "/") + "/browse/" + key; none
    // without a site.
    std::optional<std::string> link(std::string_view chave) const;

    // The Jira status for a stage with a fallback: the preferred stage's status when the rules
    // name one and the project has it (names compared normalised), else the fallback stage's
    // status unchecked. One request for the project's statuses per call; its failure passes on.
    // Throws ErroDoCiclo::semStatus(ou) when neither stage has a status.
    std::string fila(std::string_view preferida, std::string_view ou) const;
};

}  // namespace zentrivo

#pragma once

#include "Nucleo/Agentes/TurnoDoAgente.hpp"
#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Ciclo/ChatDoCiclo.hpp"
#include "Nucleo/Ciclo/Ciclo.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Ciclo/RegrasDoCiclo.hpp"
#include "Nucleo/Git/Git.hpp"
#include "Nucleo/Jira/OperacoesDoJira.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/MensagemDoChat.hpp"

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrivo {

class Historico;

// What the cycle knows of its project: plain values, read freely.
struct DadosDoCiclo {
    RegrasDoCiclo regras{};
    std::string projeto{};
    std::string versao{};
    // The zone of the times people read in notices and comments.
    Fuso fuso = Fuso::local();
};

// What the cycle works through instead of reaching the platform itself. Every operation may
// be called from any thread, also at once, and is called without any lock of the cycle held.
struct ServicosDoCiclo {
    // The text of a prompt template by file name; throws when it cannot be read.
    using Prompt = std::function<std::string(const std::string& nome)>;
    // Whether a tool's command-line program is installed.
    using Instalada = std::function<bool(Ferramenta)>;
    // Records one event (lower-case words joined by "_") with text fields; never fails.
    using Registrar = std::function<void(const std::string& evento, const std::map<std::string, std::string>& campos)>;

    std::shared_ptr<OperacoesDoJira> jira{};
    Git git;
    std::shared_ptr<EstadoDoCiclo> estado{};
    std::shared_ptr<const TurnoDoAgente> turno{};  // runs the agents
    Prompt prompt{};
    std::shared_ptr<Historico> historico{};  // runs are recorded when present
    std::shared_ptr<ChatDoCiclo> chat{};     // none: the project has no chat; nothing is read or posted
    Instalada instalada{};
    // The clock, and the one wait of the cycle (the settle waits of reservations).
    std::shared_ptr<Relogio> relogio{};
    Registrar registrar = Ciclo::log;
};

// The project's Jira statuses, read at most once per pass of the cycle: the first reader of a
// pass asks Jira, readers meanwhile share its answer (or its failure), later ones reuse it
// until the cycle starts its next pass. A failed read is not kept.
class StatusDaPassada {
public:
    // The statuses normalised for comparison (Texto::normalizadoParaComparar).
    std::set<std::string> ler(OperacoesDoJira& jira);
    // The next `ler` asks Jira again.
    void novaPassada();

private:
    std::mutex mutex_;  // guards the fields below; never held over the request
    std::shared_future<std::set<std::string>> lidos_;
    std::uint64_t leitura_ = 0;  // which read `lidos_` is
};

// The one seam the cycle is given: its data and its services, handed to it once and copied
// into every agent slot (copies share the services and the statuses of the pass).
struct ContextoDoCiclo : DadosDoCiclo, ServicosDoCiclo {
    // The cycle's own; builders leave it as it is.
    std::shared_ptr<StatusDaPassada> statusDaPassada = std::make_shared<StatusDaPassada>();

    Instante agora() const { return relogio->agora(); }

    // The card's browse link: the site (less one trailing "/") + "/browse/" + key; none
    // without a site.
    std::optional<std::string> link(std::string_view chave) const;

    // The Jira status for a stage with a fallback: the preferred stage's status when the rules
    // name one and the project has it (names compared normalised), else the fallback stage's
    // status unchecked. The project's statuses come from the pass (StatusDaPassada); their
    // failure passes on. Throws ErroDoCiclo::semStatus(ou) when neither stage has a status.
    std::string fila(std::string_view preferida, std::string_view ou) const;
};

}  // namespace zentrivo

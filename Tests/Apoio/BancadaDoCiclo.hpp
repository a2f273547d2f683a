#pragma once

#include "Apoio/JiraEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Apoio/TurnoRoteirizado.hpp"
#include "Nucleo/Ciclo/Ciclo.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Historico/Historico.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrivo::teste {

// One machine's cycle on one project, with everything in memory or in a temporary folder:
// the in-memory Jira, the test clock, a real state file and history store, a scripted agent
// runner, and recorders for events and chat notices. Each bench has its own installation id,
// so owners of different benches never collide in the process-wide owner registry.
class BancadaDoCiclo {
public:
    using Evento = std::pair<std::string, std::map<std::string, std::string>>;
    using Aviso = std::pair<std::string, std::string>;  // kind, message

    BancadaDoCiclo();
    ~BancadaDoCiclo();

    PastaTemporaria pasta;
    std::shared_ptr<JiraEmMemoria> jira;
    std::shared_ptr<RelogioDeTeste> relogio;
    std::shared_ptr<EstadoDoCiclo> estado;
    std::shared_ptr<Historico> historico;
    std::shared_ptr<TurnoRoteirizado> turno;
    RegrasDoCiclo regras;
    // Prompt templates by name; a missing one fails like the loader does.
    std::map<std::string, std::string> prompts{{"dev-geral.md", "faça {{CARD}}"}};
    // Whether a tool is installed; runs on the slot's thread (a test may block here).
    std::function<bool(Ferramenta)> instalada = [](Ferramenta) { return true; };
    // The git driver; none: one that is never run (for tests that do not reach git).
    std::optional<Git> git;
    std::atomic<bool> concessaoVencida{false};
    std::atomic<int> concessoesPerguntadas{0};

    // The context of this bench (the hooks above are read when called, not copied).
    ContextoDoCiclo contexto();
    // A cycle over `contexto()`; the bench stops it at its end.
    std::shared_ptr<Ciclo> ciclo();

    std::vector<Evento> eventos() const;
    std::vector<Evento> eventos(const std::string& nome) const;
    std::vector<Aviso> avisos() const;

private:
    mutable std::mutex mutex_;
    std::vector<Evento> eventos_;
    std::vector<Aviso> avisos_;
    std::vector<std::weak_ptr<Ciclo>> ciclos_;
};

}  // namespace zentrivo::teste

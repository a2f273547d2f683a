/*
 * Gives stage tests an in-process setting for the cycle, with the agent runner, board, clock and
 * event sinks all under the test's control. A test builds the fixture, installs a script on the
 * runner, and passes the result of `contexto` to the code under test. Whatever that code does
 * comes back through the shared Jira, state and runner objects, or through callbacks that append
 * to the fixture's own lists. Those callbacks capture the fixture's address, so it must outlive
 * each context made from it.
 */
#pragma once

#include "Apoio/JiraEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zentrivo::teste {

// An agent runner played by a test: each turn is handed to `roteiro`, and recorded.
class TurnoDeBancada final : public TurnoDoAgente {
public:
    // Unlike a bare tool and role record, this one keeps the prompt, so a test can check the text
    // after the template's placeholders were filled in.
    struct Turno {
        Ferramenta ferramenta;
        Papel papel;
        std::string prompt;
        std::filesystem::path em;
    };
    using Roteiro = std::function<ResultadoDoAgente(const Turno& turno)>;

    // One script serves all tools and roles; a second call replaces the first. A script that must
    // answer differently per role has to branch on `turno.papel`.
    void roteiro(Roteiro roteiro) {
        std::lock_guard trava(mutex_);
        roteiro_ = std::move(roteiro);
    }
    std::vector<Turno> turnos() const {
        std::lock_guard trava(mutex_);
        return turnos_;
    }

    // The turn is recorded before the script is looked at, so `turnos` also counts turns that end
    // in an exception. The time limit and the stop token are ignored: a script that blocks has to
    // find its own way out.
    ResultadoDoAgente rodarTurno(Ferramenta ferramenta, Papel papel, const std::string& prompt, const std::filesystem::path& em,
                                 std::optional<std::chrono::nanoseconds>, std::stop_token) const override {
        Roteiro roteiro;
        Turno turno{ferramenta, papel, prompt, em};
        {
            std::lock_guard trava(mutex_);
            turnos_.push_back(turno);
            // The script is copied under the lock and called after it is released. Calling it
            // inside would deadlock a script that reads `turnos`, and would make concurrent turns
            // wait for one another.
            roteiro = roteiro_;
        }
        if (!roteiro) throw FalhaDoAgente("sem roteiro");
        return roteiro(turno);
    }

private:
    mutable std::mutex mutex_;
    Roteiro roteiro_;
    // Mutable because `rodarTurno` is const in the interface and still has to record the turn.
    mutable std::vector<Turno> turnos_;
};

// The cycle's surroundings for stage tests: an in-memory Jira whose server clock follows the
// test clock, the state file in a temporary folder, a scripted agent runner, and the events
// and chat notices recorded.
struct Bancada {
    using Evento = std::pair<std::string, std::map<std::string, std::string>>;

    // Column names as the board shows them. `regras` maps a key to each of these eight, so a
    // column renamed here has to be renamed there too.
    static inline const std::vector<std::string> workflow{"Fila",  "Pendência",    "Autorização", "Pronto Dev",
                                                          "Dev",   "Pronto Teste", "Teste",       "Feito"};

    // Declared before `estado`, whose initialiser uses its path; members are built in declaration
    // order and destroyed in reverse, so the folder also outlasts the fixture's own handle on the
    // state.
    PastaTemporaria tmp;
    // A fixed start, 15:00 at UTC-3 or 18:00 UTC, keeps computed expiries and pauses the same on
    // each run.
    std::shared_ptr<RelogioDeTeste> relogio = std::make_shared<RelogioDeTeste>(*Iso8601::ler("2026-03-20T15:00:00-03:00"));
    std::shared_ptr<JiraEmMemoria> jira = std::make_shared<JiraEmMemoria>("APP", workflow);
    std::shared_ptr<EstadoDoCiclo> estado = std::make_shared<EstadoDoCiclo>(tmp.caminho());
    std::shared_ptr<TurnoDeBancada> turno = std::make_shared<TurnoDeBancada>();
    std::vector<std::string> prompts;  // template names asked for

    Bancada() {
        jira->relogio(relogio);
        jira->concluidos({"Feito"});
    }

    static RegrasDoCiclo regras() {
        RegrasDoCiclo r;
        r.maquina = "mac-01";
        r.instancia = "0f1e2d3c-0000-4000-8000-000000000000";
        r.site = JiraEmMemoria::sitePadrao;
        r.status = {{"fila", "Fila"},       {"pendencia", "Pendência"}, {"autorizacao", "Autorização"},
                    {"pronto_dev", "Pronto Dev"}, {"dev", "Dev"},       {"pronto_teste", "Pronto Teste"},
                    {"teste", "Teste"},     {"feito", "Feito"}};
        r.tiposForaDaFila = {"Sub tarefa"};
        r.areasComDono = {"Financeiro", "RH"};
        r.etiquetaUX = "tela";
        return r;
    }

    // Jira, state, runner and clock are shared pointers, so several contexts from one fixture see
    // the same board and the same test time. Git and the rules are moved in and belong to the
    // context.
    ContextoDoCiclo contexto(Git git, RegrasDoCiclo r = regras()) {
        ContextoDoCiclo c{.regras = std::move(r),
                          .projeto = "APP",
                          .versao = "1.0.0",
                          .jira = jira,
                          .git = std::move(git),
                          .estado = estado,
                          .turno = turno,
                          .prompt = [this](const std::string& nome) {
                              // The name is noted before the lookup, so `prompts` also shows a
                              // template that does not exist; for such a name `at` throws
                              // `std::out_of_range` instead of returning an empty prompt.
                              std::lock_guard trava(mutex_);
                              prompts.push_back(nome);
                              return modelos.at(nome);
                          },
                          .avisar = [this](const std::string& tipo, const std::string& html) {
                              std::lock_guard trava(mutex_);
                              avisos.emplace_back(tipo, html);
                          },
                          .instalada = [](Ferramenta f) { return f != Ferramenta::grok; },
                          .relogio = relogio,
                          .registrar = [this](const std::string& evento, const std::map<std::string, std::string>& campos) {
                              std::lock_guard trava(mutex_);
                              eventos.emplace_back(evento, campos);
                          }};
        return c;
    }

    // A git driver that is never run (for tests that do not reach git).
    Git gitParado() const { return Git("/usr/bin/git", tmp / "repos" / "app", tmp / "repos", "origin", "main"); }

    // The recorded events with one of these names, in order.
    std::vector<Evento> eventosDe(const std::vector<std::string>& nomes) const {
        std::lock_guard trava(mutex_);
        std::vector<Evento> r;
        for (const auto& e : eventos) {
            if (std::find(nomes.begin(), nomes.end(), e.first) != nomes.end()) r.push_back(e);
        }
        return r;
    }
    // Kinds only, in the order sent, so a test can check which notices went out without depending
    // on their HTML.
    std::vector<std::string> tiposDosAvisos() const {
        std::lock_guard trava(mutex_);
        std::vector<std::string> r;
        for (const auto& a : avisos) r.push_back(a.first);
        return r;
    }

    // A reservation comment of another machine's slot, expiring at `ate`.
    std::string reservaDeOutra(const std::string& chave, Instante ate) {
        return jira->comentario(chave, Reserva::texto(DonoDaReserva::de("mac-02", "abcdef01", "codex-1"), ate), "Outra");
    }
    // The comments of a card holding reservation markers.
    std::vector<Comentario> marcadores(const std::string& chave) const {
        auto todos = jira->todosOsComentarios(chave);
        std::erase_if(todos, [](const Comentario& c) { return !Reserva::eReserva(c.texto); });
        return todos;
    }
    // A card without a status reads as an empty string, so a comparison fails plainly instead of
    // throwing.
    std::string status(const std::string& chave) const { return jira->lerCard(chave)->status.value_or(""); }

    std::map<std::string, std::string> modelos{{"analista.md", "Analise {{CARD}}\nAreas: {{AREAS_COM_DONO}}\nExecutores: {{EXECUTORES}}"},
                                               {"analista-ux.md", "Tela {{CARD}}"}};
    // Public for direct reading, but that takes no lock: while agents may still be running on
    // other threads, go through `eventosDe`.
    std::vector<Evento> eventos;
    std::vector<std::pair<std::string, std::string>> avisos;
    // Guards `prompts`, `eventos` and `avisos`, which the context's callbacks may append to from
    // several threads.
    mutable std::mutex mutex_;
};

}  // namespace zentrivo::teste

#pragma once

#include "Apoio/JiraEmMemoria.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Git/ApoioGit.hpp"
#include "Nucleo/Agentes/LimiteAtingido.hpp"
#include "Nucleo/Agentes/TurnoDoAgente.hpp"
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"
#include "Nucleo/Historico/Historico.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zentrivo::teste {

// Agents played by a script per (tool, role): each turn may act on its working folder (commit,
// leave it dirty, do nothing) and answers, fails or hits the usage limit. A turn without a
// script fails. Records every turn.
class AgentesRoteirizados final : public TurnoDoAgente {
public:
    struct Turno {
        Ferramenta ferramenta;
        Papel papel;
        std::filesystem::path em;
    };
    using Roteiro = std::function<ResultadoDoAgente(const Turno& turno)>;

    void roteiro(Ferramenta ferramenta, Papel papel, Roteiro roteiro) {
        std::lock_guard trava(mutex_);
        roteiros_[{ferramenta, papel}] = std::move(roteiro);
    }
    std::vector<Turno> turnos() const {
        std::lock_guard trava(mutex_);
        return turnos_;
    }

    ResultadoDoAgente rodarTurno(Ferramenta ferramenta, Papel papel, const std::string&, const std::filesystem::path& em,
                                 std::optional<std::chrono::nanoseconds>, std::stop_token) const override {
        Roteiro roteiro;
        {
            std::lock_guard trava(mutex_);
            turnos_.push_back({ferramenta, papel, em});
            if (auto it = roteiros_.find({ferramenta, papel}); it != roteiros_.end()) roteiro = it->second;
        }
        if (!roteiro) throw FalhaDoAgente("sem roteiro");
        return roteiro({ferramenta, papel, em});
    }

    static ResultadoDoAgente resposta(nlohmann::json dados) { return {.dados = std::move(dados), .consumo = {}}; }

private:
    mutable std::mutex mutex_;
    std::map<std::pair<Ferramenta, Papel>, Roteiro> roteiros_;
    mutable std::vector<Turno> turnos_;
};

// One machine working one project: a real bare remote and clone, the in-memory Jira with every
// stage's status, the test clock, a real state file and history store, scripted agents, and
// recorders for events and chat notices.
class EtapasDoCiclo {
public:
    using Evento = std::pair<std::string, std::map<std::string, std::string>>;
    using Aviso = std::pair<std::string, std::string>;  // kind, message

    static inline const std::vector<std::string> workflow = {"Fila",         "Pendência", "Autorização",
                                                             "Pronto Dev",   "Em Dev",    "Pronto Teste",
                                                             "Em Teste",     "Validação", "Feito"};

    explicit EtapasDoCiclo(std::vector<std::string> statuses = workflow)
        : jira(std::make_shared<JiraEmMemoria>("APP", std::move(statuses))),
          relogio(std::make_shared<RelogioDeTeste>()),
          estado(std::make_shared<EstadoDoCiclo>(repos.tmp / "dados")),
          historico(std::make_shared<Historico>(repos.tmp / "historico.sqlite")),
          turno(std::make_shared<AgentesRoteirizados>()),
          git(repos.driver()) {
        jira->relogio(relogio);
        jira->concluidos({"Feito"});
        regras.maquina = "mac-01";
        regras.instancia = "0f1e2d3c-4b5a-4000-8000-000000000000";
        regras.site = JiraEmMemoria::sitePadrao;
        regras.status = {{"fila", "Fila"},          {"pendencia", "Pendência"}, {"autorizacao", "Autorização"},
                         {"pronto_dev", "Pronto Dev"}, {"dev", "Em Dev"},        {"pronto_teste", "Pronto Teste"},
                         {"teste", "Em Teste"},      {"validacao", "Validação"}, {"feito", "Feito"}};
        regras.etiquetaUX = "Tela";
        git.clonar(Repositorios::endereco);
    }

    ContextoDoCiclo contexto() {
        ContextoDoCiclo c{.regras = regras, .git = git};
        c.projeto = "APP";
        c.versao = "1.0";
        c.jira = jira;
        c.estado = estado;
        c.turno = turno;
        c.prompt = [](const std::string& nome) { return "modelo " + nome; };
        c.historico = historico;
        c.avisar = [this](const std::string& tipo, const std::string& mensagem) {
            std::lock_guard trava(mutex_);
            avisos_.emplace_back(tipo, mensagem);
        };
        c.instalada = [](Ferramenta) { return true; };
        c.relogio = relogio;
        c.registrar = [this](const std::string& evento, const std::map<std::string, std::string>& campos) {
            std::lock_guard trava(mutex_);
            eventos_.emplace_back(evento, campos);
        };
        return c;
    }

    // A slot of this machine.
    std::unique_ptr<AgenteDoCiclo> agente(Ferramenta ferramenta, const std::string& nome) {
        return std::make_unique<AgenteDoCiclo>(nome, ferramenta, contexto(), regras.dono(nome));
    }

    // A card waiting in `status`.
    void card(const std::string& chave, const std::string& titulo, const std::string& status,
              std::vector<std::string> etiquetas = {}) {
        jira->card(CardDoJira{.chave = chave, .titulo = titulo, .status = status, .etiquetas = std::move(etiquetas)});
    }

    std::string status(const std::string& chave) const { return jira->lerCard(chave)->status.value_or(""); }

    // The texts of the card's comments, oldest first.
    std::vector<std::string> comentarios(const std::string& chave) const {
        std::vector<std::string> textos;
        for (const Comentario& c : jira->todosOsComentarios(chave)) textos.push_back(c.texto);
        return textos;
    }

    // The text of the latest comment the machine wrote on the card, as sent (Jira gives it
    // back as rich text, whose line breaks come back as paragraphs).
    std::string comentado(const std::string& chave) const {
        std::string ultimo;
        for (const auto& c : jira->chamadas()) {
            if (c.operacao == "comentar" && c.argumentos.at(0) == chave && !Reserva::eReserva(c.argumentos.at(1))) {
                ultimo = c.argumentos.at(1);
            }
        }
        return ultimo;
    }

    // The arguments of the Jira calls, in order, for the calls of `operacao`.
    std::vector<std::vector<std::string>> chamadas(const std::string& operacao) const {
        std::vector<std::vector<std::string>> r;
        for (const auto& c : jira->chamadas()) {
            if (c.operacao == operacao) r.push_back(c.argumentos);
        }
        return r;
    }

    std::vector<Evento> eventos(const std::string& nome) const {
        std::lock_guard trava(mutex_);
        std::vector<Evento> r;
        for (const auto& e : eventos_) {
            if (e.first == nome) r.push_back(e);
        }
        return r;
    }
    std::vector<Aviso> avisos() const {
        std::lock_guard trava(mutex_);
        return avisos_;
    }

    // Pushes a branch with one commit to the remote, as another machine's development would.
    std::string branchNoRemoto(const std::string& branch, const std::string& arquivo, const std::string& conteudo) {
        repos.git(repos.semente, {"fetch", "-q", "origin"});
        repos.git(repos.semente, {"checkout", "-q", "-B", branch, "origin/main"});
        const std::string commit = repos.commit(arquivo, conteudo, "trabalho em " + branch);
        repos.git(repos.semente, {"push", "-q", "-f", "origin", branch});
        repos.git(repos.semente, {"checkout", "-q", "main"});
        return commit;
    }

    // Runs the real git in a folder of the fixture; the test fails on a non-zero exit.
    std::string gitEm(const std::filesystem::path& pasta, std::vector<std::string> args) const {
        return repos.git(pasta, std::move(args));
    }
    std::string noRemoto(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--git-dir", repos.remoto.string()});
        return repos.git(repos.tmp.caminho(), std::move(args));
    }

    Repositorios repos;
    std::shared_ptr<JiraEmMemoria> jira;
    std::shared_ptr<RelogioDeTeste> relogio;
    std::shared_ptr<EstadoDoCiclo> estado;
    std::shared_ptr<Historico> historico;
    std::shared_ptr<AgentesRoteirizados> turno;
    RegrasDoCiclo regras;
    Git git;

private:
    mutable std::mutex mutex_;
    std::vector<Evento> eventos_;
    std::vector<Aviso> avisos_;
};

}  // namespace zentrivo::teste

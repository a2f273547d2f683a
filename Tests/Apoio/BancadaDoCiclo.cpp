#include "Apoio/BancadaDoCiclo.hpp"

#include "Nucleo/Agentes/RegistrosDoAgente.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Uuid.hpp"

namespace zentrivo::teste {

BancadaDoCiclo::BancadaDoCiclo()
    : jira(std::make_shared<JiraEmMemoria>(
          "APP", std::vector<std::string>{"Fila", "Pendência", "Autorização", "Pronto dev", "Dev", "Pronto teste", "Teste",
                                          "Validação", "Feito"})),
      relogio(std::make_shared<RelogioDeTeste>(*Iso8601::ler("2026-03-20T10:00:00-03:00"))),
      estado(std::make_shared<EstadoDoCiclo>(pasta.caminho())),
      historico(std::make_shared<Historico>(pasta / "historico.sqlite")),
      turno(std::make_shared<TurnoRoteirizado>()) {
    jira->relogio(relogio);
    regras.maquina = "mac-01";
    regras.instancia = Uuid::novo().texto();
    regras.site = JiraEmMemoria::sitePadrao;
    regras.status = {{"fila", "Fila"},         {"pendencia", "Pendência"},       {"autorizacao", "Autorização"},
                     {"pronto_dev", "Pronto dev"}, {"dev", "Dev"},               {"pronto_teste", "Pronto teste"},
                     {"teste", "Teste"},       {"validacao", "Validação"},       {"feito", "Feito"}};
}

BancadaDoCiclo::~BancadaDoCiclo() {
    for (const auto& fraco : ciclos_) {
        if (auto ciclo = fraco.lock()) ciclo->encerrar();
    }
}

ContextoDoCiclo BancadaDoCiclo::contexto() {
    return ContextoDoCiclo{
        .regras = regras,
        .projeto = "APP",
        .versao = "1.2.3",
        .jira = jira,
        .git = git.value_or(Git("/usr/bin/git", pasta / "repositorio", pasta / "pastas", "origin", "main")),
        .estado = estado,
        .turno = turno,
        .prompt =
            [this](const std::string& nome) {
                std::lock_guard trava(mutex_);
                const auto it = prompts.find(nome);
                if (it == prompts.end()) throw FalhaDoAgente("prompt " + nome + " não encontrado");
                return it->second;
            },
        .historico = historico,
        .lerMensagens = {},
        .avisar =
            [this](const std::string& tipo, const std::string& mensagem) {
                std::lock_guard trava(mutex_);
                avisos_.emplace_back(tipo, mensagem);
            },
        .instalada = [this](Ferramenta ferramenta) { return instalada(ferramenta); },
        .relogio = relogio,
        .registrar =
            [this](const std::string& evento, const std::map<std::string, std::string>& campos) {
                std::lock_guard trava(mutex_);
                eventos_.emplace_back(evento, campos);
            },
    };
}

std::shared_ptr<Ciclo> BancadaDoCiclo::ciclo() {
    auto ciclo = Ciclo::criar(contexto(), [this] {
        ++concessoesPerguntadas;
        return concessaoVencida.load();
    });
    ciclos_.push_back(ciclo->shared_from_this());  // the object itself, which may outlive `ciclo`
    return ciclo;
}

std::vector<BancadaDoCiclo::Evento> BancadaDoCiclo::eventos() const {
    std::lock_guard trava(mutex_);
    return eventos_;
}

std::vector<BancadaDoCiclo::Evento> BancadaDoCiclo::eventos(const std::string& nome) const {
    std::lock_guard trava(mutex_);
    std::vector<Evento> r;
    for (const auto& e : eventos_) {
        if (e.first == nome) r.push_back(e);
    }
    return r;
}

std::vector<BancadaDoCiclo::Aviso> BancadaDoCiclo::avisos() const {
    std::lock_guard trava(mutex_);
    return avisos_;
}

}  // namespace zentrivo::teste

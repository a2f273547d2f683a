/*
 * Assembles one machine around an in-memory Jira, hands its parts to a cycle or a single slot
 * through contexto(), and reads back what happened. Jira effects come from that Jira's comments
 * and call log, while events and chat notices arrive through callbacks that append to lists under
 * `mutex_`. Set `regras`, `git`, `comChat` and `lerMensagens` before calling ciclo() or agente(),
 * because a context already taken does not see later changes to them.
 */
#include "Apoio/BancadaDoCiclo.hpp"

#include "Nucleo/Agentes/RegistrosDoAgente.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Uuid.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"

#include <algorithm>
#include <stdexcept>

namespace zentrivo::teste {

// The bench's chat: replies from the reader copied when the context was taken (none without
// one), notices recorded.
class BancadaDoCiclo::Chat final : public ChatDoCiclo {
public:
    Chat(BancadaDoCiclo& bancada, LerMensagens ler) : bancada_(bancada), ler_(std::move(ler)) {}

    // Runs the test's reader without holding `mutex_`, so a reader that blocks does not stop
    // events from being recorded.
    std::vector<MensagemDoChat> ler(Instante desde) override { return ler_ ? ler_(desde) : std::vector<MensagemDoChat>{}; }
    void avisar(const std::string& tipo, const std::string& mensagem) noexcept override {
        // Shares the bench's mutex with avisos(), which may copy the list from the test's thread
        // meanwhile.
        std::lock_guard trava(bancada_.mutex_);
        bancada_.avisos_.emplace_back(tipo, mensagem);
    }

private:
    BancadaDoCiclo& bancada_;
    const LerMensagens ler_;
};

BancadaDoCiclo::BancadaDoCiclo() : BancadaDoCiclo(Opcoes{}) {}

// `pasta` is declared before the members whose paths come from it, so the folder exists when they
// are built. Keep that order in the class.
BancadaDoCiclo::BancadaDoCiclo(Opcoes opcoes)
    : jira(std::make_shared<JiraEmMemoria>("APP", std::move(opcoes.quadro))),
      relogio(std::make_shared<RelogioDeTeste>(*Iso8601::ler("2026-03-20T10:00:00-03:00"))),
      estado(std::make_shared<EstadoDoCiclo>(pasta.caminho())),
      historico(std::make_shared<Historico>(pasta / "historico.sqlite")),
      turno(std::make_shared<TurnoRoteirizado>()),
      git("/usr/bin/git", pasta / "repositorio", pasta / "pastas", "origin", "main") {
    jira->relogio(relogio);
    jira->concluidos({"Feito"});
    regras.maquina = "mac-01";
    regras.instancia = Uuid::novo().texto();
    regras.site = JiraEmMemoria::sitePadrao;
    // All nine stages are mapped even when `opcoes.quadro` lists fewer statuses, so a smaller
    // board gives rules that name a status the Jira does not have.
    regras.status = {{"fila", "Fila"},         {"pendencia", "Pendência"},       {"autorizacao", "Autorização"},
                     {"pronto_dev", "Pronto dev"}, {"dev", "Dev"},               {"pronto_teste", "Pronto teste"},
                     {"teste", "Teste"},       {"validacao", "Validação"},       {"feito", "Feito"}};
    regras.etiquetaUX = "Tela";
    for (const char* nome : {"analista.md", "analista-ux.md", "ux.md", "revisor-teste.md", "revisor-ux.md"}) {
        prompts[nome] = std::string("modelo ") + nome;
    }
    // This template carries a {{CARD}} marker instead of the plain "modelo <name>" text.
    prompts["dev-geral.md"] = "faça {{CARD}}";
    if (opcoes.repositorio) {
        repos_.emplace();
        // The driver is replaced before cloning; otherwise the clone would go through the
        // placeholder driver set in the initializer list.
        git = repos_->driver(pasta / "repos");
        git.clonar(Repositorios::endereco);
    }
}

// Stops the cycles still alive before any member is destroyed, since their callbacks hold `this`
// and use the mutex, the prompts and the lists. Slots from agente() are not tracked, so they must
// not outlive the bench.
BancadaDoCiclo::~BancadaDoCiclo() {
    for (const auto& fraco : ciclos_) {
        if (auto c = fraco.lock()) c->encerrar();
    }
}

ContextoDoCiclo BancadaDoCiclo::contexto() {
    return ContextoDoCiclo{
        DadosDoCiclo{.regras = regras, .projeto = "APP", .versao = "1.2.3"},
        ServicosDoCiclo{
            .jira = jira,
            .git = git,
            .estado = estado,
            .turno = turno,
            .prompt =
                [this](const std::string& nome) {
                    // The text is copied out under the lock, and a missing name throws with the
                    // lock released on the way out.
                    std::lock_guard trava(mutex_);
                    const auto it = prompts.find(nome);
                    if (it == prompts.end()) throw FalhaDoAgente("prompt " + nome + " não encontrado");
                    return it->second;
                },
            .historico = historico,
            .chat = comChat ? std::make_shared<Chat>(*this, lerMensagens) : nullptr,
            .instalada = [this](Ferramenta ferramenta) { return instalada(ferramenta); },
            .relogio = relogio,
            .registrar =
                [this](const std::string& evento, const std::map<std::string, std::string>& campos) {
                    std::lock_guard trava(mutex_);
                    eventos_.emplace_back(evento, campos);
                },
        },
    };
}

std::shared_ptr<Ciclo> BancadaDoCiclo::ciclo() {
    auto c = Ciclo::criar(contexto(), [this] {
        // Counted before the answer is read, so a test that sees the count rise cannot assume
        // `concessaoVencida` was already read.
        ++concessoesPerguntadas;
        return concessaoVencida.load();
    });
    ciclos_.push_back(c->shared_from_this());  // the object itself, which may outlive `c`
    return c;
}

std::unique_ptr<AgenteDoCiclo> BancadaDoCiclo::agente(const Vaga& vaga) {
    return std::make_unique<AgenteDoCiclo>(vaga, contexto(), regras.dono(vaga.nome()));
}

Repositorios& BancadaDoCiclo::repos() {
    // Fails with a clear message instead of dereferencing an empty optional.
    if (!repos_) throw std::logic_error("a bancada foi criada sem repositório");
    return *repos_;
}

std::string BancadaDoCiclo::gitEm(const std::filesystem::path& onde, std::vector<std::string> args) {
    return repos().git(onde, std::move(args));
}

std::string BancadaDoCiclo::noRemoto(std::vector<std::string> args) {
    // Git takes --git-dir before the subcommand: {"log", "main"} becomes {"--git-dir", remote,
    // "log", "main"}.
    args.insert(args.begin(), {"--git-dir", repos().remoto.string()});
    return repos().git(repos().tmp.caminho(), std::move(args));
}

std::string BancadaDoCiclo::branchNoRemoto(const std::string& branch, const std::string& arquivo,
                                           const std::string& conteudo) {
    Repositorios& r = repos();
    // Fetching first makes origin/main current. Then -B resets a branch left by an earlier call
    // and -f replaces it on the remote, so a repeated name again ends as main plus one commit. The
    // seed returns to main for the next caller.
    r.git(r.semente, {"fetch", "-q", "origin"});
    r.git(r.semente, {"checkout", "-q", "-B", branch, "origin/main"});
    const std::string commit = r.commit(arquivo, conteudo, "trabalho em " + branch);
    r.git(r.semente, {"push", "-q", "-f", "origin", branch});
    r.git(r.semente, {"checkout", "-q", "main"});
    return commit;
}

void BancadaDoCiclo::card(const std::string& chave, const std::string& titulo, const std::string& status,
                          std::vector<std::string> etiquetas) {
    jira->card(CardDoJira{.chave = chave, .titulo = titulo, .status = status, .etiquetas = std::move(etiquetas)});
}

std::string BancadaDoCiclo::status(const std::string& chave) const {
    // A card without a status gives an empty string.
    return jira->lerCard(chave)->status.value_or("");
}

std::vector<std::string> BancadaDoCiclo::comentarios(const std::string& chave) const {
    std::vector<std::string> textos;
    for (const Comentario& c : jira->todosOsComentarios(chave)) textos.push_back(c.texto);
    return textos;
}

std::string BancadaDoCiclo::comentado(const std::string& chave) const {
    // Walks the whole call log and keeps the last match: after "a", a reservation, "b" and another
    // reservation, the result is "b". Stays empty when the machine wrote nothing else on the card.
    std::string ultimo;
    for (const auto& c : jira->chamadas()) {
        if (c.operacao == "comentar" && c.argumentos.at(0) == chave && !Reserva::eReserva(c.argumentos.at(1))) {
            ultimo = c.argumentos.at(1);
        }
    }
    return ultimo;
}

std::vector<Comentario> BancadaDoCiclo::marcadores(const std::string& chave) const {
    auto todos = jira->todosOsComentarios(chave);
    std::erase_if(todos, [](const Comentario& c) { return !Reserva::eReserva(c.texto); });
    return todos;
}

std::string BancadaDoCiclo::reservaDeOutra(const std::string& chave, Instante ate) {
    // "mac-02" differs from this bench's "mac-01", so the marker belongs to another owner. The
    // text comes from Reserva itself, so it follows changes to the marker format.
    return jira->comentario(chave, Reserva::texto(DonoDaReserva::de("mac-02", "abcdef01", "codex-1"), ate), "Outra");
}

std::vector<std::vector<std::string>> BancadaDoCiclo::chamadas(const std::string& operacao) const {
    std::vector<std::vector<std::string>> r;
    for (const auto& c : jira->chamadas()) {
        if (c.operacao == operacao) r.push_back(c.argumentos);
    }
    return r;
}

std::vector<BancadaDoCiclo::Evento> BancadaDoCiclo::eventos() const {
    // Returns a copy, so a test can inspect it while slots go on recording.
    std::lock_guard trava(mutex_);
    return eventos_;
}

std::vector<BancadaDoCiclo::Evento> BancadaDoCiclo::eventos(const std::string& nome) const {
    return eventosDe({nome});
}

std::vector<BancadaDoCiclo::Evento> BancadaDoCiclo::eventosDe(const std::vector<std::string>& nomes) const {
    // eventos() takes and releases the lock, and the filter works on the copy. Locking here too
    // would deadlock, as the mutex is not recursive.
    auto r = eventos();
    std::erase_if(r, [&](const Evento& e) { return std::find(nomes.begin(), nomes.end(), e.first) == nomes.end(); });
    return r;
}

void BancadaDoCiclo::esquecerEventos() {
    // Clears the events only; the chat notices stay.
    std::lock_guard trava(mutex_);
    eventos_.clear();
}

std::vector<BancadaDoCiclo::Aviso> BancadaDoCiclo::avisos() const {
    std::lock_guard trava(mutex_);
    return avisos_;
}

}  // namespace zentrivo::teste

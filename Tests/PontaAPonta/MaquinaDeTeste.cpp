/*
 * Assembles one complete machine for end-to-end tests and drives its cycle from the test's side.
 * The constructor lays out a folder tree, installs the fake agent under the tool names, clones the
 * remote, connects Jira and Teams to the fakes and creates the cycle last, once its parts exist.
 * passarAte then runs passes until a condition holds. Scripts reach the agents as files under the
 * home folder, and their logs come back through registros. Notices and events arrive from the
 * cycle and are read by the test, so both lists share one mutex.
 */
#include "PontaAPonta/MaquinaDeTeste.hpp"

#include "Apoio/ProjetoNosFalsos.hpp"
#include "Apoio/SaidaDosAgentes.hpp"

#include "Nucleo/Agentes/AmbienteDosAgentes.hpp"
#include "Nucleo/Agentes/Executores.hpp"
#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Uuid.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/RegrasDoCiclo.hpp"
#include "Nucleo/Git/Git.hpp"
#include "Nucleo/Maquina/PastaDosPrompts.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace zentrivo::teste {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Paired by position with statuses(), which therefore needs at least as many entries in the same
// stage order. For example "dev" is at index 4, so its Jira status is statuses()[4].
const std::vector<std::string> kEtapas{"fila",         "pendencia", "autorizacao", "pronto_dev", "dev",
                                       "pronto_teste", "teste",     "validacao",   "feito"};

std::string nomeDe(Ferramenta f) { return std::string(rawValue(f)); }

// The folder that holds the fake's logs of one tool.
fs::path pastaDosRegistros(const fs::path& home, Ferramenta f) { return home / ("registros-" + nomeDe(f)); }

}  // namespace

const std::vector<std::string>& MaquinaDeTeste::statuses() { return ProjetoNosFalsos::statuses(); }

// An unknown key throws, so a typo in a test fails at once instead of indexing past the end of the
// list.
std::string MaquinaDeTeste::status(const std::string& etapa) {
    const auto it = std::find(kEtapas.begin(), kEtapas.end(), etapa);
    if (it == kEtapas.end()) throw std::invalid_argument("etapa desconhecida: " + etapa);
    return statuses()[static_cast<std::size_t>(it - kEtapas.begin())];
}

// At UTC-3 this is midnight in America/Sao_Paulo, the zone the constructor gives to the history
// and the agent runners.
Instante MaquinaDeTeste::inicio() { return *Iso8601::ler("2026-12-17T03:00:00Z"); }

// The approver's e-mail given to the chat here is the same constant the constructor puts in each
// machine's approver settings, so the two sides agree on who may approve.
void MaquinaDeTeste::prepararMicrosoft(MicrosoftFalsa& microsoft) {
    microsoft.chat(chatDosAgentes, "Agentes APP");
    microsoft.chat(chatDaFila, "Fila APP");
    microsoft.membros(chatDaFila, json::array({{{"userId", idDoAprovador}, {"email", aprovador}}}));
}

void MaquinaDeTeste::novoCard(JiraFalso& jira, const std::string& chave, const std::string& titulo,
                              const std::string& descricao) {
    jira.tarefa(chave, titulo, descricao);
}

// The machine's Teams chats, with every notice also recorded.
class MaquinaDeTeste::Chat final : public ChatDoCiclo {
public:
    Chat(MaquinaDeTeste& maquina, std::shared_ptr<ChatDoCiclo> teams) : maquina_(maquina), teams_(std::move(teams)) {}

    std::vector<MensagemDoChat> ler(Instante desde) override { return teams_->ler(desde); }
    void avisar(const std::string& tipo, const std::string& mensagem) noexcept override {
        {
            // The lock covers just the recording and is released before the Teams call, so a slow
            // post does not hold up a test reading avisos() or eventos(). Recording first also
            // keeps the notice if the post fails.
            std::lock_guard trava(maquina_.mutex_);
            maquina_.avisos_.emplace_back(tipo, mensagem);
        }
        teams_->avisar(tipo, mensagem);
    }

private:
    MaquinaDeTeste& maquina_;
    const std::shared_ptr<ChatDoCiclo> teams_;
};

// The order of the body matters: the folders come before the parts that keep files in them, the
// default scripts before any agent can run, and the clone before the cycle that receives the git
// object. pasta_ is declared first in the class, so it already exists when the other members are
// built.
MaquinaDeTeste::MaquinaDeTeste(JiraFalso& jira, MicrosoftFalsa& microsoft, const Repositorios& remoto, OpcoesDaMaquina opcoes)
    : nome_(std::move(opcoes.nome)),
      instancia_(Uuid::novo().texto()),
      relogio_(opcoes.relogio ? std::move(opcoes.relogio) : std::make_shared<RelogioDeTeste>(inicio())) {
    const Fuso fuso = *Fuso::deIdentificador("America/Sao_Paulo");
    const fs::path dados = pasta_ / "dados";
    fs::create_directories(dados);
    estado_ = std::make_shared<EstadoDoCiclo>(dados);
    estado_->definirAgentes(opcoes.agentes);
    historico_ = std::make_shared<Historico>(dados / std::string(Historico::arquivo), fuso);
    jira_ = jira.cliente(relogio_);

    // The agent tools where the finder looks, each logging every run.
    for (const auto& p : {home() / ".local/bin", home() / ".grok/bin", pasta_ / "auxiliares", pasta_ / "tmp"})
        fs::create_directories(p);
    // One program stands behind all three tool names. What differs between tools is the link's
    // name and folder, and the script and log paths derived from the tool's name.
    fs::create_symlink(ZENTRIVO_AGENTE_FALSO, home() / ".local/bin/claude");
    fs::create_symlink(ZENTRIVO_AGENTE_FALSO, home() / ".local/bin/codex");
    fs::create_symlink(ZENTRIVO_AGENTE_FALSO, home() / ".grok/bin/grok");
    for (Ferramenta f : {Ferramenta::claude, Ferramenta::codex, Ferramenta::grok}) {
        fs::create_directories(pastaDosRegistros(home(), f));
        fs::create_directories(home() / ("roteiros-" + nomeDe(f)));
        roteiro(f, "sair 3");  // unscripted runs fail
    }
    const AmbienteDosAgentes ambiente{.auxiliares = pasta_ / "auxiliares", .home = home()};
    // The temporary folder is captured by value, so the callback does not depend on this object
    // staying alive.
    auto executores = std::make_shared<const Executores>(
        ambiente, relogio_,
        AjustesDosExecutores{
            .modelos = {}, .origem = {}, .fuso = fuso, .pastaTemporaria = [tmp = pasta_ / "tmp"] { return tmp; }});

    // The clone, as the machine keeps it; git waits for its lock in the kernel (a test clock
    // would make the lock's paced looks spin).
    const fs::path repositorios = dados / "repositorios";
    Git git("/usr/bin/git", repositorios / projeto, repositorios / ".worktrees" / projeto, "origin", "main",
            cofreCom("ana\ns3nh@"),
            AjustesDoGit{.pedirCredencial = fs::path(ZENTRIVO_TRELVASK), .origem = remoto.ambiente, .trava = dados / "git.lock"});
    git.clonar(Repositorios::endereco);

    // Teams on the fake Graph, signed in.
    auto cofre = std::make_shared<CofreEmMemoria>();
    // The login goes into the in-memory vault before the Teams client is built on that vault.
    cofre->guardar(ItensDoCofre::teamsLogin, microsoft.novaRenovacao());
    auto configuracao = MicrosoftFalsa::configuracao({{"agentes", {.id = chatDosAgentes}}, {"fila", {.id = chatDaFila}}});
    configuracao.maquina = nome_;
    configuracao.projeto = projeto;
    configuracao.aprovadores = {ConfiguracaoDoTeams::Pessoa(aprovador)};
    teams_ = std::make_shared<Teams>(configuracao, cofre, microsoft.rede(), relogio_, microsoft.ajustes());

    json jiraJson = {{"site", jira.site()}, {"usuario", JiraFalso::emailPadrao}, {"projeto", projeto}};
    // Adds one key per stage, so index 0 becomes "status_fila" with the value statuses()[0]. The
    // rules read the workflow from these keys.
    for (std::size_t i = 0; i < kEtapas.size(); ++i) jiraJson["status_" + kEtapas[i]] = statuses()[i];
    // nome_ and instancia_ both go into the rules, so two machines given the same host name still
    // differ by installation id.
    auto regras = RegrasDoCiclo::de(nome_, instancia_, jiraJson, opcoes.parametros);
    if (!regras) throw std::logic_error("regras sem fila");

    const auto prompts = pastaDosPrompts(fs::path(ZENTRIVO_SHARE_DIR) / "projetos");
    if (!prompts) throw std::logic_error("a montagem não tem os prompts");
    ContextoDoCiclo contexto{
        DadosDoCiclo{.regras = std::move(*regras), .projeto = projeto, .versao = "9.9.9"},
        ServicosDoCiclo{
            .jira = opcoes.jira ? opcoes.jira(jira_) : jira_,
            .git = std::move(git),
            .estado = estado_,
            .turno = opcoes.turno ? opcoes.turno(std::move(executores)) : std::move(executores),
            .prompt =
                [pasta = *prompts](const std::string& nome) {
                    // The template is read from disk on each request, and a missing one surfaces
                    // as a cycle error naming the file.
                    const auto texto = Arquivos::ler(pasta / nome);
                    if (!texto) throw ErroDoCiclo("modelo de prompt ausente: " + nome);
                    return *texto;
                },
            .historico = historico_,
            .chat = std::make_shared<Chat>(*this, ChatDoCiclo::doTeams(teams_)),
            .instalada = [ambiente](Ferramenta f) { return ambiente.caminho(f).has_value(); },
            .relogio = relogio_,
            .registrar =
                [this](const std::string& evento, const std::map<std::string, std::string>& campos) {
                    // Same mutex as the notices. The callback holds a plain pointer to this
                    // machine, which must therefore outlive the cycle's work.
                    std::lock_guard trava(mutex_);
                    eventos_.emplace_back(evento, campos);
                },
        },
    };
    ciclo_ = Ciclo::criar(std::move(contexto), [] { return false; });
}

// Members are destroyed in reverse order of declaration, so the notice and event lists and their
// mutex would go before ciclo_. The cycle is ended here, while they still exist, because its chat
// and its event callback reach back into this object.
MaquinaDeTeste::~MaquinaDeTeste() {
    if (ciclo_) ciclo_->encerrar();
}

fs::path MaquinaDeTeste::clone() const { return pasta_ / "dados" / "repositorios" / projeto; }

fs::path MaquinaDeTeste::home() const { return pasta_ / "home"; }

// The deadline uses the steady clock because relogio_ jumps when waits are simulated. With 30
// passes the condition is tested up to 31 times, the last after the final pass. The time left is
// computed after passada() returns, so it bounds the waiting and not the pass itself; running out
// gives false without another test of the condition.
bool MaquinaDeTeste::passarAte(const std::function<bool()>& pronto, int passadas, std::chrono::milliseconds prazo) {
    const auto fim = std::chrono::steady_clock::now() + prazo;
    for (int i = 0; i < passadas; ++i) {
        if (pronto()) return true;
        ciclo_->passada();
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
        if (resta <= std::chrono::milliseconds::zero() || !ciclo_->aguardar(resta)) return false;
    }
    return pronto();
}

// Both script writers put these lines before the test's own body, so a body cannot leave out the
// log that registros depends on.
std::string MaquinaDeTeste::cabecalho(Ferramenta ferramenta) const {
    return "ler\nregistrar " + pastaDosRegistros(home(), ferramenta).string() + "\n";
}

void MaquinaDeTeste::roteiro(Ferramenta ferramenta, const std::string& corpo) {
    pasta_.escrever("home/roteiro-" + nomeDe(ferramenta), cabecalho(ferramenta) + corpo + "\n");
}

// The counter is kept per tool and never goes back, so names do not repeat. Zero padding makes
// text order equal queue order: "000002" sorts before "000010", while a bare "2" would sort after
// "10".
void MaquinaDeTeste::proximaVez(Ferramenta ferramenta, const std::string& corpo) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "%06d", ++fila_[ferramenta]);
    pasta_.escrever("home/roteiros-" + nomeDe(ferramenta) + "/" + nome, cabecalho(ferramenta) + corpo + "\n");
}

// Each answer gets a file of its own, numbered across all tools, so a script queued earlier keeps
// its answer when later ones are written.
std::string MaquinaDeTeste::responder(Ferramenta ferramenta, const json& resposta) {
    const auto arquivo = pasta_.escrever("respostas/" + std::to_string(++respostas_), saidaDoAgente(ferramenta, resposta));
    return "copiar " + arquivo.string();
}

std::string MaquinaDeTeste::limite(const std::string& texto) { return "erro " + texto + "\nsair 1"; }

// Directory iteration has no defined order, hence the sort; oldest first holds as long as the log
// names sort by time. Parsing throws on a half-written log, so call this once the runs of interest
// have ended.
std::vector<json> MaquinaDeTeste::registros(Ferramenta ferramenta) const {
    std::vector<fs::path> arquivos;
    for (const auto& e : fs::directory_iterator(pastaDosRegistros(home(), ferramenta))) arquivos.push_back(e.path());
    std::sort(arquivos.begin(), arquivos.end());
    std::vector<json> r;
    for (const auto& a : arquivos) r.push_back(json::parse(PastaTemporaria::ler(a)));
    return r;
}

std::string MaquinaDeTeste::prompt(const json& registro) {
    // A prompt passed by file takes precedence over standard input. The type check matters because
    // the field may be present without being an object.
    if (registro.contains("arquivoDoPrompt") && registro["arquivoDoPrompt"].is_object())
        return registro["arquivoDoPrompt"].value("conteudo", "");
    return registro.value("entrada", "");
}

// Hands out a copy made under the lock, so the test can walk it while the cycle keeps recording.
std::vector<MaquinaDeTeste::Evento> MaquinaDeTeste::eventos() const {
    std::lock_guard trava(mutex_);
    return eventos_;
}

std::vector<MaquinaDeTeste::Evento> MaquinaDeTeste::eventos(const std::string& nome) const {
    std::lock_guard trava(mutex_);
    std::vector<Evento> r;
    for (const auto& e : eventos_) {
        if (e.first == nome) r.push_back(e);
    }
    return r;
}

std::vector<MaquinaDeTeste::Aviso> MaquinaDeTeste::avisos() const {
    std::lock_guard trava(mutex_);
    return avisos_;
}

}  // namespace zentrivo::teste

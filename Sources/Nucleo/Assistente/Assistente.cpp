/*
 * Carries out the setup operations of one machine, from importing a project to saving the agent
 * counts. An import checks the key, the project already served and the pairing before it
 * synchronises with the Portal, and clones only after that succeeds. The Microsoft operations
 * build a new Teams client from the current project on every call, so they depend on an import
 * having left one. Tool surveys share one running result through emCurso_, the only state that
 * changes after construction. Operations that take a stop also heed the owner's, usually through a
 * ParadaConjunta that has to live as long as the work using its token.
 */
#include "Nucleo/Assistente/Assistente.hpp"

#include "Nucleo/Agentes/RodarAgente.hpp"
#include "Nucleo/Assistente/RegrasDoAssistente.hpp"
#include "Nucleo/Base/ParadaConjunta.hpp"
#include "Nucleo/Git/Git.hpp"
#include "Nucleo/Portal/ErroDoPortal.hpp"
#include "Nucleo/Maquina/Maquina.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Teams/ErroDoTeams.hpp"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace zentrivo {

namespace {

// Counted in bytes and inclusive: a key of 40 is accepted, one of 41 is refused.
constexpr std::size_t tamanhoDaChave = 40;

// Spaces and tabs only: a line break is part of the key, and refuses it.
std::string semEspacosNasPontas(std::string_view texto) {
    // For " \tAB-1 " the first kept index is 2 and the last is 5, so substr(2, 4) gives "AB-1".
    // Blanks inside the text stay and are refused later by chaveValida.
    const auto inicio = texto.find_first_not_of(" \t");
    // Text of blanks alone, or no text, becomes the empty string, which chaveValida refuses.
    // Without this return, substr would throw on npos.
    if (inicio == std::string_view::npos) return {};
    const auto fim = texto.find_last_not_of(" \t");
    return std::string(texto.substr(inicio, fim - inicio + 1));
}

bool chaveValida(std::string_view chave) {
    if (chave.empty() || chave.size() > tamanhoDaChave) return false;
    for (const char c : chave) {
        // Explicit ASCII ranges keep the answer independent of the locale and refuse every byte of
        // an accented UTF-8 letter. Dots and slashes are refused too, which matters because the
        // key also selects the clone folder.
        const bool serve = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!serve) return false;
    }
    return true;
}

// Looks at the entry itself without following a link, so a .git folder, a .git file and even a
// dangling link all count. With the error_code overload a failed query, such as a denied
// permission, gives false instead of throwing.
bool temEntradaGit(const std::filesystem::path& pasta) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(pasta / ".git", ec));
}

// Every failure the view model reads is an Erro; the installer's file system errors are not.
[[noreturn]] void repassar() {
    // The bare throw raises the exception now being handled, so this may only be called from
    // inside a catch block; elsewhere it would terminate the program. An Erro keeps its own type,
    // other standard exceptions keep just their message, and anything else passes through
    // unchanged.
    try {
        throw;
    } catch (const Erro&) {
        throw;
    } catch (const std::exception& e) {
        throw Erro(e.what());
    }
}

}  // namespace

const Logger& Assistente::log() {
    static const Logger canal = Registro::logger("assistente");
    return canal;
}

std::optional<std::vector<std::string>> Assistente::consultaDeLogin(Ferramenta ferramenta) {
    switch (ferramenta) {
    case Ferramenta::claude: return std::vector<std::string>{"auth", "status"};
    case Ferramenta::codex: return std::vector<std::string>{"login", "status"};
    case Ferramenta::grok: break;
    }
    // No value means that there is no command to ask with, which levantar reports as an unknown
    // login, not as a missing one.
    return std::nullopt;
}

std::int32_t Assistente::consultaComPrazo(const std::filesystem::path& programa, const std::vector<std::string>& argumentos,
                                          const std::map<std::string, std::string>& ambiente, std::stop_token parar,
                                          std::chrono::nanoseconds tempo) {
    const auto saida =
        rodarAgente(programa, argumentos, Arquivos::pastaTemporaria(), ambiente, std::nullopt, tempo, std::move(parar));
    // A run without an exit code gives -1. As levantar takes only 0 as logged in, a check that hit
    // its limit counts as not logged in.
    return saida.codigo.value_or(-1);
}

Assistente::Assistente(AjustesDoAssistente ajustes)
    : ajustes_([&] {
          // The default check has to be filled in here, before the settings move into the const
          // member; levantar calls it without testing it. The installer below reads ajustes_, not
          // the moved-from parameter, and so relies on ajustes_ being declared first in the class.
          if (!ajustes.consultar)
              ajustes.consultar = [](const auto& p, const auto& a, const auto& e, std::stop_token s) {
                  return consultaComPrazo(p, a, e, std::move(s));
              };
          return std::move(ajustes);
      }()),
      instalacao_(
          ajustes_.instalacao
              ? ajustes_.instalacao
              : (ajustes_.rede ? std::make_shared<const InstalacaoDosAgentes>(ajustes_.ambiente, ajustes_.rede) : nullptr)) {
    // Runs after both members are built, which is why the installer's initialiser tests the
    // transport itself: a missing one reaches this check and is reported as invalid_argument.
    if (!ajustes_.sessao || !ajustes_.cofre || !ajustes_.historico || !ajustes_.rede || !ajustes_.relogio || !ajustes_.estado) {
        throw std::invalid_argument("Assistente: falta um colaborador");
    }
}

std::optional<std::string> Assistente::projetoAtual() const { return ProjetoPortal::projetoAtual(ajustes_.pasta); }

// --- Projects and import ---

std::vector<ProjetoDaPessoa> Assistente::projetos(std::stop_token parar) {
    ParadaConjunta parada(parar, ajustes_.parar);
    return ajustes_.sessao->projetos(parada.token());
}

std::unique_ptr<ProjetoPortal> Assistente::projetoPortal(const std::string& chave) const {
    return std::make_unique<ProjetoPortal>(ajustes_.portal, chave, ajustes_.maquina, ajustes_.pasta, ajustes_.cofre,
                                           ajustes_.historico, ajustes_.rede, ajustes_.relogio, ajustes_.fuso);
}

std::string Assistente::importar(const std::string& dada, std::stop_token parar) {
    ParadaConjunta parada(parar, ajustes_.parar);
    const auto chave = semEspacosNasPontas(dada);
    if (!chaveValida(chave)) throw ErroDoPortal("projeto inválido");
    // Nothing reaches the network before this check.
    const auto atual = projetoAtual();
    // Importing the key already served is allowed, so the same project can be synchronised again
    // and a missing clone retried.
    if (atual && *atual != chave) throw ErroDoPortal("esta máquina já atende o projeto " + *atual);
    if (!ajustes_.sessao->pareamentoValido()) {
        throw ErroDoPortal("a ligação desta máquina (" + ajustes_.maquina +
                           ") com a sua conta ainda não foi conferida no Portal. Entre pelo Portal e importe de novo.");
    }
    const auto projeto = projetoPortal(chave);
    // A returned value is the reason for failure; an empty one means the configuration arrived.
    // The same ProjetoPortal then goes to clonar, which reads the declared repository from it.
    if (const auto motivo = projeto->sincronizar(parada.token())) {
        // A first import leaves nothing behind; a machine that already served the project keeps
        // what the synchronisation left.
        if (!atual) ProjetoPortal::esquecer(ajustes_.pasta, *ajustes_.cofre);
        throw ErroDoPortal(*motivo);
    }
    // A clone failure leaves here as an exception without calling esquecer: the configuration just
    // imported is kept, even on a first import.
    return clonar(chave, *projeto, parada.token());
}

std::string Assistente::clonar(const std::string& chave, const ProjetoPortal& projeto, std::stop_token parar) const {
    const std::string importado = "Projeto " + chave + " importado do Portal.";
    // The address as the Portal declares it: git refuses what it would misread, and that
    // refusal is the person's answer (not a silent "imported").
    const auto repositorio = projeto.repositorioDeclarado();
    // A project without a repository is a complete import, not an error.
    if (!repositorio) return importado;
    const auto pasta = Maquina::pastaDoProjeto(ajustes_.repositorios, chave);
    // An existing clone is left untouched, and the shorter message is returned because nothing was
    // cloned this time.
    if (temEntradaGit(pasta)) return importado;
    const auto programa = ajustes_.ambiente.git();
    if (!programa) {
        throw ErroDoPortal("configuração importada, mas falta o git embutido no app para clonar o repositório");
    }
    // True only when the vault holds the item and its content can be read as a credential; a
    // stored but unreadable item counts as none. The clone address is chosen from this answer.
    const bool comCredencial = [&] {
        const auto guardada = ajustes_.cofre->obter(ItensDoCofre::portalBitbucket);
        return guardada && ProjetoPortal::credencialGuardada(*guardada).has_value();
    }();
    const auto endereco = RegrasDoAssistente::enderecoDeClone(repositorio->clone, comCredencial);
    try {
        const auto git = Git::comAmbiente(Git::Instalacao{.programa = programa, .auxiliares = ajustes_.ambiente.auxiliares},
                                          pasta, ajustes_.repositorios, repositorio->remoto, repositorio->base, ajustes_.cofre,
                                          AjustesDoGit{.origem = ajustes_.origem, .parar = parar, .relogio = ajustes_.relogio});
        // Thrown inside the try on purpose: the handler below turns it into the same "imported but
        // not cloned" answer as a failed clone.
        if (!git) throw ErroGit("falta o git");
        log().info("clonando {} em {}", Git::semUsuarioNosEnderecos(endereco), pasta.string());
        git->clonar(endereco);
    } catch (const std::exception& e) {
        // Git's message can quote the address, so user information is removed once, before the
        // text reaches either the log or the person.
        const auto motivo = Git::semUsuarioNosEnderecos(e.what());
        log().aviso("clone de {} falhou: {}", chave, motivo);
        throw ErroDoPortal("configuração importada, mas o repositório não foi clonado: " + motivo);
    }
    return "Projeto " + chave + " importado do Portal e repositório clonado em " + pasta.string() + ".";
}

bool Assistente::clonado() {
    const auto atual = projetoAtual();
    if (!atual) return false;
    try {
        // Finding the project's folder can throw; the handler turns that into "not cloned", so the
        // caller gets a plain yes or no.
        return temEntradaGit(Maquina::pastaDoProjeto(ajustes_.repositorios, *atual));
    } catch (const std::exception&) {
        return false;
    }
}

// --- Tools ---

std::map<Ferramenta, FerramentaLocal> Assistente::levantar(std::stop_token parar) const noexcept {
    // Login has three outcomes: no value when the tool is absent or has no status command, true
    // when its check exits with 0, and false when the check gives another status, fails or is
    // skipped by a stop.
    std::map<Ferramenta, FerramentaLocal> mapa;
    // These two variables are the whole environment of a check; nothing else is inherited from the
    // application. PATH falls back to the system's when the tools' environment offers none.
    const std::map<std::string, std::string> ambiente{
        {"PATH", ajustes_.ambiente.path().value_or(std::string(AmbienteDosAgentes::pathDoSistema))},
        {"HOME", ajustes_.ambiente.home.string()}};
    for (const auto f : todasAsFerramentas) {
        const auto programa = ajustes_.ambiente.caminho(f);
        const auto argumentos = consultaDeLogin(f);
        if (!programa) {
            mapa[f] = FerramentaLocal{.instalada = false, .login = std::nullopt};
        } else if (!argumentos) {
            mapa[f] = FerramentaLocal{.instalada = true, .login = std::nullopt};
        } else if (parar.stop_requested()) {
            mapa[f] = FerramentaLocal{.instalada = true, .login = false};
        } else {
            // Failures are contained per tool: one that cannot start does not hide the others, and
            // an exception leaving this noexcept function would end the program.
            try {
                mapa[f] =
                    FerramentaLocal{.instalada = true, .login = ajustes_.consultar(*programa, *argumentos, ambiente, parar) == 0};
            } catch (const std::exception& e) {
                log().aviso("login do {} não conferido: {}", rawValue(f), e.what());
                mapa[f] = FerramentaLocal{.instalada = true, .login = false};
            } catch (...) {
                mapa[f] = FerramentaLocal{.instalada = true, .login = false};
            }
        }
    }
    return mapa;
}

std::map<Ferramenta, FerramentaLocal> Assistente::ferramentas(std::stop_token parar) {
    ParadaConjunta parada(parar, ajustes_.parar);
    std::unique_lock trava(levantando_);
    // The copied pointer keeps the survey alive after its runner resets emCurso_, so a waiter that
    // wakes late still finds the result.
    if (const auto emCurso = emCurso_) {
        // One survey at a time: a caller arriving meanwhile takes its result.
        log().depurar("levantamento em curso: aguardando o mesmo resultado");
        // Wakes when the survey is ready or when this caller is stopped. The wait releases the
        // lock, so the runner can take it to publish.
        terminou_.wait(trava, parada.token(), [&] { return emCurso->pronto; });
        if (emCurso->pronto) return emCurso->resultado;
        trava.unlock();
        return levantar(parada.token());  // stopped: runs no check
    }
    const auto meu = std::make_shared<Levantamento>();
    emCurso_ = meu;
    trava.unlock();
    // Runs unlocked so that others can join meanwhile. Because levantar is noexcept, the
    // publishing steps below are always reached; otherwise waiters would stay blocked and later
    // callers would join a survey that never ends.
    auto resultado = levantar(parada.token());
    trava.lock();
    // Result, flag and reset change under one lock: a new caller either joins this survey before
    // it is ready or starts a fresh one. Finished results are not cached.
    meu->resultado = resultado;
    meu->pronto = true;
    emCurso_.reset();
    terminou_.notify_all();
    return resultado;
}

void Assistente::instalar(Ferramenta ferramenta, std::stop_token parar) {
    // The installer has no stop of its own: a stop is seen only before it starts.
    if (parar.stop_requested() || ajustes_.parar.stop_requested()) throw Erro("instalação interrompida");
    if (!instalacao_) throw Erro("instalação indisponível");
    try {
        instalacao_->instalar(ferramenta);
    } catch (...) {
        repassar();
    }
}

// --- Microsoft ---

std::optional<Assistente::Integracoes> Assistente::integracoes(std::stop_token parar) const {
    const auto atual = projetoAtual();
    if (!atual) return std::nullopt;
    try {
        // A copy, so each operation puts its own stop in the settings while the shared ones stay
        // unchanged for other threads.
        auto teams = ajustes_.teams;
        teams.parar = std::move(parar);
        auto pares = projetoPortal(*atual)->integracoes(ajustes_.maquina, ajustes_.clientIdDoTeams, std::move(teams));
        // Without a Teams client the whole pair is dropped, SharePoint included, so whoever
        // receives a value can use teams without a null test.
        if (!pares || !pares->teams) return std::nullopt;
        return Integracoes{.teams = std::move(pares->teams), .sharepoint = std::move(pares->sharepoint)};
    } catch (const std::exception& e) {
        log().depurar("clientes da Microsoft indisponíveis: {}", e.what());
        return std::nullopt;
    }
}

Assistente::Integracoes Assistente::exigirTeams(std::stop_token parar) const {
    auto pares = integracoes(std::move(parar));
    // An empty pair also covers clients that could not be built, whose cause integracoes has
    // already logged at debug level.
    if (!pares) throw ErroDoTeams("o projeto importado não tem Teams no Portal", false);
    return std::move(*pares);
}

bool Assistente::temTeams() { return integracoes(ajustes_.parar).has_value(); }

// Tests only that a login is stored; it does not ask Microsoft whether that login still works.
bool Assistente::microsoftConectada() { return ajustes_.cofre->obter(Teams::itemDoLogin).has_value(); }

CodigoDeLogin Assistente::pedirCodigoDaMicrosoft(std::stop_token parar) {
    ParadaConjunta parada(parar, ajustes_.parar);
    return exigirTeams(parada.token()).teams->pedirCodigo();
}

void Assistente::aguardarMicrosoft(const CodigoDeLogin& codigo, std::stop_token parar) {
    ParadaConjunta parada(parar, ajustes_.parar);
    // This client is not the one that asked for the code, so everything the wait needs from that
    // step arrives in codigo.
    exigirTeams(parada.token()).teams->aguardarLogin(codigo);
}

std::vector<ItemDaVerificacao> Assistente::verificar(std::stop_token parar) {
    ParadaConjunta parada(parar, ajustes_.parar);
    const auto pares = integracoes(parada.token());
    // No Teams gives an empty list, not a failed item.
    if (!pares) return {};
    return Verificacao::teamsESharePoint(pares->teams, pares->sharepoint, ajustes_.maquina);
}

// --- Agent counts ---

void Assistente::concluir(const AgentesConfig& agentes) {
    // The limits are applied once, before the choice below, so the cycle and the bare state
    // receive the same counts.
    const auto limitados = agentes.limitado();
    try {
        // The cycle stores, saves, records the change and adjusts its slots.
        if (ajustes_.ciclo) ajustes_.ciclo->definirAgentes(limitados, "assistente");
        else ajustes_.estado->definirAgentes(limitados);
    } catch (const std::exception& e) {
        // The failure stops here: the caller sees a normal return, and the log is the only trace
        // of counts that were not saved.
        log().erro("agentes não gravados: {}", e.what());
    }
}

AgentesConfig Assistente::agentes() { return ajustes_.estado->agentes(); }

// --- From the machine ---

std::shared_ptr<Assistente> assistenteDaMaquina(const Maquina& maquina) {
    // Designated initialisers must follow the declaration order of AjustesDoAssistente. The two
    // null entries ask the constructor for its defaults: the timed login check and an installer
    // over the tools' environment and transport.
    return std::make_shared<Assistente>(AjustesDoAssistente{
        .sessao = maquina.sessao(),
        .portal = maquina.montagem().portal,
        .maquina = maquina.nome(),
        .pasta = maquina.pasta(),
        .repositorios = maquina.repositorios(),
        .cofre = maquina.cofre(),
        .historico = maquina.historico(),
        .rede = maquina.rede(),
        .relogio = maquina.relogio(),
        .fuso = maquina.fuso(),
        .estado = maquina.estado(),
        .ciclo = maquina.ciclo(),
        .ambiente = maquina.ambiente(),
        .origem = maquina.origem(),
        .clientIdDoTeams = maquina.montagem().clientIdDoTeams,
        .teams = maquina.ajustesDoTeams(),
        .consultar = nullptr,
        .instalacao = nullptr,
        .parar = maquina.parada(),
    });
}

}  // namespace zentrivo

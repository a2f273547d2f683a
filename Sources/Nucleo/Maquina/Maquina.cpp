/*
 * Keeps the parts of the project chosen in the data folder (configuration, link, command listener,
 * cycle) built, replaced and dropped together. A beat prepares them, then runs a pass of the cycle
 * with uploads around it. Commands arrive through the listener, reach the machine by a weak
 * reference and go through one table to the cycle or to the machine's own jobs. preparando_ lets
 * one preparing or shutdown run at a time, while campos_ guards the part pointers and the reason.
 * Slow work such as closing or assembling happens outside campos_, on copies or moved-out
 * pointers, because it may call back into the machine.
 */
#include "Nucleo/Maquina/Maquina.hpp"

#include "Nucleo/Agentes/Executores.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Chamadas/Chamadas.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Esteira.hpp"
#include "Nucleo/Ciclo/RegrasDoCiclo.hpp"
#include "Nucleo/Git/Git.hpp"
#include "Nucleo/Jira/Jira.hpp"
#include "Nucleo/Maquina/FabricaDoPortal.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/Sistema.hpp"
#include "Nucleo/Portal/Ligacao.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"

#include <array>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace zentrivo {

namespace {

// The fallback reason for a refused command: used when the machine is already gone, or when it has
// no cycle and no recorded reason.
constexpr std::string_view semCiclo = "o ciclo ainda não roda nesta máquina";
constexpr std::string_view encerrada = "a máquina foi encerrada";
constexpr const char* tarefaDeSubida = "subida";
constexpr const char* tarefaDeArquitetura = "arquitetura";

// A failure's text as it prints.
std::string textoDe(const std::exception& erro) { return erro.what(); }

// The listener's target without owning the machine: the machine owns the listener, whose
// handler would otherwise keep the machine alive for ever. When its owner let go meanwhile, the
// machine ends on the listener's worker, which its shutdown never waits for.
class AlvoFraco final : public Comandada {
public:
    explicit AlvoFraco(std::weak_ptr<Maquina> maquina) : maquina_(std::move(maquina)) {}

    SituacaoDaMaquina situacao() override {
        const auto m = maquina_.lock();
        // With the machine gone a status request still gets an answer, an idle status without
        // version or project, while a command below is refused.
        if (!m) return SituacaoDaMaquina::criar("", "livre", "", EstadoDoCiclo::padrao, {});
        return m->situacao();
    }
    std::string executar(const Comando& comando, std::stop_token parar) override {
        const auto m = maquina_.lock();
        if (!m) throw ErroDoCiclo(std::string(semCiclo));
        return m->executar(comando, std::move(parar));
    }

private:
    std::weak_ptr<Maquina> maquina_;
};

// The key's refusal, shared by every folder made from a project key.
void exigirNomeDePasta(const std::string& chave) {
    // A leading dot is refused so that "." and ".." cannot name a folder. The limit of 200 counts
    // bytes, not letters.
    bool serve = !chave.empty() && chave.front() != '.' && chave.size() <= 200;
    for (const char letra : chave) {
        // Where char is signed, the bytes of an accented letter are negative and would pass for
        // control characters. As unsigned, "é" is 0xC3 0xA9 and is accepted.
        const auto c = static_cast<unsigned char>(letra);
        if (c == '/' || c < 0x20 || c == 0x7f) serve = false;
    }
    if (!serve) throw ErroDoCiclo("a chave do projeto não serve como nome de pasta");
}

}  // namespace

const Logger& Maquina::log() { return Registro::canal<"maquina">(); }

// --- Creation ---

std::shared_ptr<Maquina> Maquina::criar(const Composicao& composicao, AjustesDaMaquina ajustes) {
    // Held by a shared_ptr from the start, which weak_from_this needs when the listener is opened.
    return std::make_shared<Maquina>(Chave{}, composicao, std::move(ajustes));
}

// The settings are moved out field by field: the initialisers take some, the body takes the rest.
// The folder is made before the history, session and cycle state that are built on it.
Maquina::Maquina(Chave, const Composicao& composicao, AjustesDaMaquina ajustes)
    : montagem_(std::move(ajustes.montagem)),
      nome_(std::move(ajustes.nome)),
      pasta_(std::move(ajustes.pasta)),
      repositorios_(std::move(ajustes.repositorios)),
      cofre_(composicao.cofre),
      rede_(composicao.rede),
      relogio_(composicao.relogio),
      fuso_(composicao.fuso),
      origem_(composicao.ambiente),
      ambiente_(std::move(ajustes.ambiente)),
      atualizar_(std::move(ajustes.atualizar)),
      ajustesDoTeams_([&] {
          // Reads parada_, so that member must be declared before ajustesDoTeams_ in the class.
          ajustes.teams.parar = parada_.get_token();
          return std::move(ajustes.teams);
      }()) {
    if (!cofre_ || !rede_ || !relogio_) throw std::invalid_argument("Maquina: falta um colaborador");
    Arquivos::garantirPastaPrivada(pasta_);
    historico_ = composicao.historico ? composicao.historico : std::make_shared<Historico>(pasta_ / Historico::arquivo, fuso_);
    sessao_ = std::make_shared<Sessao>(montagem_.portal, nome_, pasta_, montagem_.versao, ProjetoPortal::projetoAtual(pasta_),
                                       cofre_, historico_, rede_, relogio_);
    estado_ = std::make_shared<EstadoDoCiclo>(pasta_);
    // An executor given in the settings replaces the real tools; otherwise one is built over the
    // agents' environment.
    auto turno = ajustes.executar
                     ? std::move(ajustes.executar)
                     : std::make_shared<const Executores>(ambiente_, relogio_,
                                                          AjustesDosExecutores{.modelos = {}, .origem = origem_, .fuso = fuso_});
    ajustes.jira.parar = parada_.get_token();
    BaseDasPartes base{.montagem = montagem_,
                       .nome = nome_,
                       .pasta = pasta_,
                       .prompts = std::move(ajustes.prompts),
                       .cofre = cofre_,
                       .rede = rede_,
                       .relogio = relogio_,
                       .fuso = fuso_,
                       .origem = origem_,
                       .ambiente = ambiente_,
                       .historico = historico_,
                       .sessao = sessao_,
                       .estado = estado_,
                       .turno = std::move(turno),
                       .jira = std::move(ajustes.jira),
                       .teams = ajustesDoTeams_,
                       .parar = parada_.get_token()};
    // One branch runs, so the base is moved once. A custom factory may still return null, which is
    // refused below.
    fabrica_ = ajustes.fabrica ? ajustes.fabrica(std::move(base)) : std::make_shared<FabricaDoPortal>(std::move(base));
    if (!fabrica_) throw std::invalid_argument("Maquina: sem fábrica das partes");
}

Maquina::~Maquina() { encerrar(); }

void Maquina::encerrar() noexcept {
    // Ends a synchronisation, a Portal call or a job that waits, so a preparing under way
    // returns soon; its lock then keeps any other from starting.
    parada_.request_stop();
    std::lock_guard serie(preparando_);
    // Set while preparando_ is held, so a preparing that waited for the lock finds it set and
    // starts nothing. A second call, such as the destructor's after an explicit one, ends here.
    if (encerrada_.exchange(true)) return;
    // Taken before parar empties the field, as the cycle is still needed for its own shutdown at
    // the end.
    const auto ciclo = this->ciclo();
    try {
        // Closes the listener (waiting for the commands it serves) and lets the cycle go.
        parar(std::string(encerrada));
    } catch (...) {
        // Only memory can fail here; the listener still closes with the machine's last holder.
    }
    // Background jobs end after the listener is closed, so no command it was serving can start
    // another one behind them.
    tarefas_.encerrar();
    if (ciclo) ciclo->encerrar();
}

std::string Maquina::nomeDoSistema() { return Sistema::nomeDoHost(); }

// --- Reads ---

std::shared_ptr<Ciclo> Maquina::ciclo() const {
    std::lock_guard trava(campos_);
    return ciclo_;
}

std::optional<std::string> Maquina::motivo() const {
    std::lock_guard trava(campos_);
    return motivo_;
}

std::optional<std::uint16_t> Maquina::portaDaEscuta() const {
    std::lock_guard trava(campos_);
    // A listener closed by fechar stays in the field, so it is still asked for its port until the
    // parts are dropped.
    if (!escuta_) return std::nullopt;
    return escuta_->porta();
}

// Reads the project file at each call. A missing file, object or field, a value that is no whole
// number, or one below 1 gives the default; a value above the maximum is cut to it. So 0 gives the
// default, not the shortest interval.
std::int64_t Maquina::intervaloMin() const {
    const auto arquivo = ProjetoPortal::lerArquivo(pasta_);
    if (!arquivo) return intervaloPadraoMin;
    const nlohmann::json* parametros = Json::objeto(*arquivo, "parametros");
    if (!parametros) return intervaloPadraoMin;
    const nlohmann::json* valor = Json::campo(*parametros, "ciclointervalomin");
    if (!valor) return intervaloPadraoMin;
    const auto minutos = Texto::inteiroComSinal(Json::comoTexto(valor, Json::Barras::escapadas, Json::Bordas::intactas));
    if (!minutos || *minutos < 1) return intervaloPadraoMin;
    return std::min(*minutos, intervaloMaximoMin);
}

// --- Beat ---

void Maquina::tique() {
    // Its result is ignored: what counts is whether a cycle exists afterwards. With one, an upload
    // is asked for before and after the pass, and the second request is dropped if the first is
    // still running.
    preparar();
    if (const auto c = ciclo()) {
        subir();
        c->passada();
        subir();
    } else {
        subir();
    }
}

// Gives the reason no cycle runs, or a warning from the synchronisation. A value alone does not
// mean the machine stopped: with a running cycle the warning is returned and stored as well.
std::optional<std::string> Maquina::preparar() {
    std::lock_guard serie(preparando_);
    if (encerrada_) return motivo();
    try {
        return prepararAgora();
    } catch (const std::exception& e) {
        // Only an unexpected failure lands here (memory); it is the reason like any other.
        std::lock_guard trava(campos_);
        motivo_ = textoDe(e);
        return motivo_;
    } catch (...) {
        std::lock_guard trava(campos_);
        motivo_ = "falha inesperada ao preparar a máquina";
        return motivo_;
    }
}

// Works in steps: chosen project, parts of that project, synchronisation, listener, cycle. A
// failure before the listener goes through parar and drops all parts; a failure to assemble the
// cycle keeps them, so the next preparing retries that step alone. Must run with preparando_ held.
std::optional<std::string> Maquina::prepararAgora() {
    const auto chave = ProjetoPortal::projetoAtual(pasta_);
    if (!chave) return parar("esta máquina ainda não atende um projeto");

    std::shared_ptr<ConfiguracaoDoProjeto> projeto;
    bool outroProjeto = false;
    {
        std::lock_guard trava(campos_);
        projeto = projeto_;
        // With parts built for "ALFA" and "BETA" now in the folder this is true, and both the
        // parts and the local copy are dropped before new ones are built.
        outroProjeto = projeto && projetoDasPartes_ != *chave;
    }
    // The parts of a project that is no longer chosen go: synchronising them would write that
    // project's configuration over the new choice, and its cycle would keep working on it.
    if (outroProjeto) {
        parar("o projeto desta máquina mudou");
        projeto = nullptr;
    }
    // Each part has its own try: the cycle can run without a link, but not without a
    // configuration. A refused link stays null until the parts are next dropped, as a
    // configuration already held skips this block.
    if (!projeto) {
        std::shared_ptr<LigacaoDoProjeto> ligacao;
        try {
            projeto = fabrica_->projeto(*chave);
        } catch (const std::exception& e) {
            log().aviso("configuração do projeto recusada: {}", textoDe(e));
        }
        try {
            ligacao = fabrica_->ligacao(*chave);
        } catch (const std::exception& e) {
            log().aviso("ligação com o Portal recusada: {}", textoDe(e));
        }
        {
            std::lock_guard trava(campos_);
            projeto_ = projeto;
            ligacao_ = std::move(ligacao);
            projetoDasPartes_ = *chave;
        }
        // parar also clears the link stored just above, so the next preparing builds both again.
        if (!projeto) return parar("endereço do Portal inválido");
    }

    // A warning does not stop the machine by itself. What decides is whether a valid projection is
    // held after the attempt; the warning becomes the reason only if there is none.
    const auto aviso = projeto->sincronizar(parada_.get_token());
    const auto semConfiguracao = [&] { return parar(aviso.value_or("sem a configuração do Portal")); };
    if (!projeto->projecaoValida()) return semConfiguracao();
    // Read after the synchronisation, which may have written the file.
    const auto configuracao = ProjetoPortal::lerArquivo(pasta_);
    if (!configuracao) return semConfiguracao();

    // Opened before the cycle is assembled, so that a machine whose cycle fails still answers
    // status requests and the commands that need no cycle.
    abrirEscuta(*chave);

    {
        std::lock_guard trava(campos_);
        // A running cycle is kept, not rebuilt from the new configuration. Storing an empty
        // warning also clears an older reason.
        if (ciclo_) {
            motivo_ = aviso;
            return aviso;
        }
    }
    try {
        // Runs without campos_, which montarCiclo takes itself to store the Microsoft clients.
        auto ciclo = montarCiclo(*chave, *configuracao, projeto);
        std::lock_guard trava(campos_);
        ciclo_ = std::move(ciclo);
        motivo_ = aviso;
        return aviso;
    } catch (const std::exception& e) {
        std::lock_guard trava(campos_);
        motivo_ = textoDe(e);
        return motivo_;
    }
}

// Drops all parts of the project and records why. The pointers are moved out under the lock and
// released when the function returns, so the link is still there to give its key while the
// listener closes. Gives the reason back so that callers can return it directly.
std::optional<std::string> Maquina::parar(std::string motivo) {
    std::shared_ptr<Ciclo> ciclo;
    std::shared_ptr<EscutaDasChamadas> escuta;
    std::shared_ptr<ConfiguracaoDoProjeto> projeto;
    std::shared_ptr<LigacaoDoProjeto> ligacao;
    std::optional<ConfiguracaoDoProjeto::Integracoes> microsoft;
    {
        std::lock_guard trava(campos_);
        motivo_ = motivo;
        ciclo = std::move(ciclo_);
        escuta = std::move(escuta_);
        projeto = std::move(projeto_);
        ligacao = std::move(ligacao_);
        microsoft = std::move(microsoft_);
        ciclo_ = nullptr;
        escuta_ = nullptr;
        projeto_ = nullptr;
        ligacao_ = nullptr;
        // A moved-from optional still counts as holding a value, so it has to be reset by hand.
        microsoft_.reset();
        // Clears a close asked for with fechar: the next preparing may open a listener again.
        escutaFechada_ = false;
    }
    // Outside the lock: closing waits for running handlers, which call back into the machine.
    // A dropped cycle's running tasks hold it and end on their own.
    if (escuta) escuta->fechar();
    if (ciclo) ciclo->largar();
    return motivo;
}

void Maquina::abrirEscuta(const std::string& chave) {
    if (encerrada_) return;
    std::shared_ptr<EscutaDasChamadas> morta;
    {
        std::lock_guard trava(campos_);
        // A listener closed on purpose is also no longer alive; the flag keeps it from being taken
        // for a dead one and replaced.
        if (escuta_ && (escuta_->viva() || escutaFechada_)) return;
        morta = std::move(escuta_);
        escuta_ = nullptr;
    }
    // A listener whose accept loop died is replaced.
    if (morta) morta->fechar();
    // The key of the link these commands belong to, from its memory; gone with the link.
    std::weak_ptr<LigacaoDoProjeto> ligacao;
    {
        std::lock_guard trava(campos_);
        ligacao = ligacao_;
    }
    // Without a link, or once it was dropped, this gives no key. The weak reference keeps the
    // listener from holding the old project's link.
    Chamadas::Chave chaveDaLigacao = [ligacao]() -> std::optional<std::string> {
        const auto viva = ligacao.lock();
        return viva ? viva->chaveDasChamadas() : std::nullopt;
    };
    try {
        std::shared_ptr<EscutaDasChamadas> escuta =
            fabrica_->escuta(chave, std::move(chaveDaLigacao), std::make_shared<AlvoFraco>(weak_from_this()));
        // Null means the build names no address: the machine goes on without a listener.
        if (!escuta) return;
        std::lock_guard trava(campos_);
        escuta_ = std::move(escuta);
        escutaFechada_ = false;
    } catch (const std::exception& e) {
        // No trace: the next preparing tries again.
        log().depurar("escuta dos comandos não abriu: {}", textoDe(e));
    }
}

// Closes the listener but leaves the other parts working. The pointer stays in its field and the
// flag is set before closing, so a preparing that runs meanwhile does not open a new one.
void Maquina::fechar() {
    std::shared_ptr<EscutaDasChamadas> escuta;
    {
        std::lock_guard trava(campos_);
        escuta = escuta_;
        if (escuta) escutaFechada_ = true;
    }
    if (escuta) escuta->fechar();
}

// --- Cycle assembly ---

std::shared_ptr<Ciclo> Maquina::montarCiclo(const std::string& chave, const nlohmann::json& configuracao,
                                            const std::shared_ptr<ConfiguracaoDoProjeto>& projeto) {
    // The key names folders below: refused before anything is made or asked.
    const auto repositorio = pastaDoProjeto(repositorios_, chave);
    const auto worktrees = pastaDasWorktrees(repositorios_, chave);

    // The request holds references to these locals, so a factory must not keep it after the call.
    auto pecas = fabrica_->ciclo(PedidoDoCiclo{
        .chave = chave, .repositorio = repositorio, .worktrees = worktrees, .configuracao = configuracao, .projeto = *projeto});
    {
        std::lock_guard trava(campos_);
        microsoft_ = pecas.microsoft;
    }
    // True blocks new cards: either the project says so, or it no longer holds a valid projection.
    // The function shares ownership of the configuration, so a dropped cycle that is still
    // finishing can go on asking.
    return Ciclo::criar(std::move(pecas.contexto), [projeto] {
        if (projeto->bloqueiaCardNovo()) return true;
        return !projeto->projecaoValida().has_value();
    });
}

// --- Upload and entry ---

void Maquina::subir() {
    std::shared_ptr<LigacaoDoProjeto> ligacao;
    {
        std::lock_guard trava(campos_);
        ligacao = ligacao_;
    }
    if (!ligacao || !montagem_.enderecoDaMaquina) return;
    // At most one: a second start while one runs does nothing.
    tarefas_.iniciarSeLivre(tarefaDeSubida, [ligacao, endereco = *montagem_.enderecoDaMaquina](std::stop_token parar) {
        ligacao->subir(endereco, std::move(parar));
    });
}

void Maquina::entrar() {
    // Builds the link if there is none yet. A cycle that failed to assemble does not prevent
    // entering, but when preparing dropped the parts the link is null and nothing is asked. The
    // call runs on the caller's thread and its failure reaches the caller.
    preparar();
    std::shared_ptr<LigacaoDoProjeto> ligacao;
    {
        std::lock_guard trava(campos_);
        ligacao = ligacao_;
    }
    if (ligacao && montagem_.enderecoDaMaquina) ligacao->entrar(*montagem_.enderecoDaMaquina, parada_.get_token());
}

bool Maquina::aguardarTarefas(std::optional<std::chrono::milliseconds> limite) { return tarefas_.aguardar(limite); }

// --- Commands and status ---

SituacaoDaMaquina Maquina::situacao() {
    if (const auto c = ciclo()) return c->situacao();
    // Without a cycle the status comes from the kept state and the data folder, so a paused
    // machine still shows as paused.
    return SituacaoDaMaquina::criar(montagem_.versao, estado_->pausada() ? "pausada" : "livre",
                                    ProjetoPortal::projetoAtual(pasta_).value_or(""), estado_->agentes(), {});
}

std::vector<ItemDaVerificacao> Maquina::verificacao() {
    std::vector<ItemDaVerificacao> itens;
    constexpr std::array<std::pair<Ferramenta, std::string_view>, 3> ferramentas{
        std::pair{Ferramenta::claude, std::string_view("Claude Code")},
        std::pair{Ferramenta::grok, std::string_view("Grok Build")}, std::pair{Ferramenta::codex, std::string_view("Codex")}};
    for (const auto& [ferramenta, nome] : ferramentas) {
        const bool ok = ambiente_.caminho(ferramenta).has_value();
        itens.push_back({.nome = std::string(nome), .ok = ok, .texto = ok ? "instalado" : "não instalado"});
    }
    const bool git = ambiente_.git().has_value();
    itens.push_back({.nome = "git", .ok = git, .texto = git ? "embutido no app" : "falta o git embutido"});
    std::optional<ConfiguracaoDoProjeto::Integracoes> microsoft;
    {
        std::lock_guard trava(campos_);
        // Filled while a cycle is assembled, so until then the list has no Teams or SharePoint
        // items. The check runs on this copy, outside the lock.
        microsoft = microsoft_;
    }
    if (microsoft && microsoft->teams) {
        for (auto& item : Verificacao::teamsESharePoint(microsoft->teams, microsoft->sharepoint, nome_))
            itens.push_back(std::move(item));
    }
    return itens;
}

// One line per item, as in "Codex: falhou (não instalado)" followed by "git: ok (embutido no
// app)".
std::string Maquina::verificar() {
    std::string texto;
    for (const auto& item : verificacao()) {
        if (!texto.empty()) texto += '\n';
        texto += item.nome + (item.ok ? ": ok (" : ": falhou (") + item.texto + ")";
    }
    return texto;
}

std::shared_ptr<Ciclo> Maquina::cicloEmUso() const {
    std::lock_guard trava(campos_);
    // The refusal carries the reason the last preparing left, such as "esta máquina ainda não
    // atende um projeto". The returned copy keeps the cycle alive for the command even if the
    // parts are dropped meanwhile.
    if (!ciclo_) throw ErroDoCiclo(motivo_.value_or(std::string(semCiclo)));
    return ciclo_;
}

std::string Maquina::executar(const Comando& comando, std::stop_token) {
    if (encerrada_) throw ErroDoCiclo(std::string(encerrada));
    // The one command table: the cycle's actions reach the running cycle, or are refused with
    // the reason none runs.
    using Fazer = std::string (*)(Maquina & maquina, const Comando& comando);
    // The array takes its size from todasAsAcoes, so an action added there needs its row here too.
    // The rows capture nothing, as they are plain function pointers, and get the machine as an
    // argument.
    static constexpr std::array<std::pair<Acao, Fazer>, todasAsAcoes.size()> tabela{{
        {Acao::pausar,
         [](Maquina& m, const Comando& c) {
             m.cicloEmUso()->pausar("portal", c.motivo.value_or(""));
             return std::string(
                 "Máquina pausada. O agente que está trabalhando termina o card atual; nenhum card novo será pego.");
         }},
        {Acao::retomar,
         [](Maquina& m, const Comando&) {
             m.cicloEmUso()->retomar("portal");
             return std::string("Máquina retomada. Um ciclo foi iniciado agora.");
         }},
        {Acao::ciclo,
         [](Maquina& m, const Comando&) {
             m.cicloEmUso()->passada();
             return std::string("Ciclo iniciado.");
         }},
        {Acao::agentes,
         [](Maquina& m, const Comando& c) {
             // The cycle is asked for first, so without one the sender gets that reason and not
             // the complaint about missing agents.
             const auto ciclo = m.cicloEmUso();
             if (!c.agentes) throw ErroDoCiclo::foraDaRegra();
             return ciclo->definirAgentes(*c.agentes, "portal");
         }},
        {Acao::verificar, [](Maquina& m, const Comando&) { return m.verificar(); }},
        {Acao::atualizar,
         [](Maquina& m, const Comando&) {
             try {
                 if (m.atualizar_) m.atualizar_();
             } catch (const std::exception& e) {
                 log().aviso("atualização não começou: {}", textoDe(e));
             }
             return std::string("Procura de versão nova iniciada.");
         }},
        {Acao::arquitetura, [](Maquina& m, const Comando&) { return m.arquitetura(); }},
    }};
    for (const auto& [acao, fazer] : tabela) {
        if (acao == comando.acao) return fazer(*this, comando);
    }
    throw ErroDoCiclo::foraDaRegra();
}

// Checks and starts the job, then answers at once; the outcome goes to the history and, on
// failure, also to the Portal link. It needs a running cycle, whose context it copies.
std::string Maquina::arquitetura() {
    const auto c = cicloEmUso();
    std::shared_ptr<LigacaoDoProjeto> ligacao;
    {
        std::lock_guard trava(campos_);
        ligacao = ligacao_;
    }
    const ErroDoCiclo emAndamento("arquitetura já em andamento");
    // An early refusal that spares the disk check. It does not settle the matter, since another
    // command may start the job in between; the result of iniciarSeLivre below does.
    if (tarefas_.emCurso(tarefaDeArquitetura)) throw emAndamento;
    ContextoDoCiclo contexto = c->contexto();
    std::error_code ec;
    // A ".git" of any kind counts, be it a folder, a file or a link, which is not followed. One
    // that is not found reads as not cloned instead of throwing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(contexto.git.repositorio() / ".git", ec)))
        throw ErroDoCiclo("o repositório do projeto ainda não foi clonado nesta máquina");
    // Composed before the context is moved into the job, which leaves nothing to read here.
    const std::string inicio = "arquitetura: lendo o repositório do projeto " + contexto.projeto;
    const bool comecou = tarefas_.iniciarSeLivre(
        tarefaDeArquitetura,
        [contexto = std::move(contexto), ligacao = std::move(ligacao), fabrica = fabrica_](std::stop_token parar) {
            try {
                contexto.git.buscar();
                const auto pasta = contexto.git.pastaDeLeitura("arquitetura");
                // The document is made in the reading worktree and then copied to the project's
                // clone. The job holds the factory and the context itself and uses no machine
                // member, so it does not depend on the machine's lifetime.
                const auto arquivo = fabrica->arquitetar(contexto, pasta, parar);
                copiarArquitetura(arquivo, contexto.git.repositorio());
                contexto.registrar("arquitetura", {{"resultado", "gravada"}, {"arquivo", "docs/ARQUITETURA.md"}});
            } catch (const std::exception& e) {
                // The command was answered long ago, so nobody is left to catch this: the failure
                // is recorded, and sent with a short code if there is a link.
                contexto.registrar("arquitetura", {{"resultado", "falhou"}, {"mensagem", textoDe(e)}});
                if (ligacao) ligacao->evento("falha", {{"motivo", motivoDaFalha(textoDe(e))}, {"mensagem", "arquitetura"}});
            }
        });
    if (!comecou) throw emAndamento;
    return inicio;
}

// --- Rules ---

std::filesystem::path Maquina::pastaDoProjeto(const std::filesystem::path& repositorios, const std::string& chave) {
    // Checked before joining because a path that starts with "/" would replace the folder on its
    // left. With "/r" and the key "LOJA" the result is "/r/LOJA".
    exigirNomeDePasta(chave);
    return repositorios / chave;
}

std::filesystem::path Maquina::pastaDasWorktrees(const std::filesystem::path& repositorios, const std::string& chave) {
    exigirNomeDePasta(chave);
    // The worktrees sit one level further down, in a folder shared by the projects, so they stay
    // apart from the clones.
    return repositorios / pastaDeWorktrees / chave;
}

std::string Maquina::motivoDaFalha(std::string_view texto) {
    // The pieces below are matched against lower-case text without accents, so they must be
    // written that way: "JSON inválido" is found as "json invalid".
    const std::string dobrado = Texto::minusculas(Texto::semDiacriticos(texto));
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> trechos{{
        {"sem terminar", "tempo_limite"},
        {"tempo limite", "tempo_limite"},
        {"sem bloco", "sem_json"},
        {"json invalid", "json_invalido"},
        {"precisa ser um objeto", "json_invalido"},
        {"nao encontrado", "ferramenta_ausente"},
        {"git embutido", "ferramenta_ausente"},
        {"nao abriu", "ferramenta_ausente"},
        {"nao devolveu", "saida_com_erro"},
        {"jira", "erro_jira"},
    }};
    // The first piece found wins, so order matters: "tempo limite no Jira" gives "tempo_limite",
    // as "jira" comes last. A text with none of the pieces gives "outro".
    for (const auto& [trecho, codigo] : trechos) {
        if (dobrado.find(trecho) != std::string::npos) return std::string(codigo);
    }
    return "outro";
}

void Maquina::copiarArquitetura(const std::filesystem::path& de, const std::filesystem::path& repositorio) {
    namespace fs = std::filesystem;
    const fs::path alvo = repositorio / Esteira::arquivoDaArquitetura;
    // Written in place: a lexical comparison, as the document may not exist twice.
    if (fs::absolute(de).lexically_normal() == fs::absolute(alvo).lexically_normal()) return;
    Esteira::gravarArquitetura(repositorio, Arquivos::lerExigido(de, "documento de arquitetura ausente"));
}

}  // namespace zentrivo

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
#include "Nucleo/Maquina/PastaDosPrompts.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/Sistema.hpp"
#include "Nucleo/Portal/Ligacao.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"

#include <array>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace zentrivo {

namespace {

constexpr std::string_view semCiclo = "o ciclo ainda não roda nesta máquina";
constexpr const char* tarefaDeSubida = "subida";
constexpr const char* tarefaDeArquitetura = "arquitetura";

// A failure's text as it prints.
std::string textoDe(const std::exception& erro) { return erro.what(); }

// The whole file; a missing one throws too, with `ausente` as what failed.
std::string lerExigido(const std::filesystem::path& arquivo, const char* ausente) {
    auto texto = Arquivos::ler(arquivo);
    if (!texto)
        throw std::filesystem::filesystem_error(ausente, arquivo, std::make_error_code(std::errc::no_such_file_or_directory));
    return std::move(*texto);
}

// The listener's target without owning the machine: the machine owns the listener, whose
// handler would otherwise keep the machine alive for ever.
class AlvoFraco final : public Comandada {
public:
    explicit AlvoFraco(std::weak_ptr<Maquina> maquina) : maquina_(std::move(maquina)) {}

    SituacaoDaMaquina situacao() override {
        auto m = maquina_.lock();
        if (!m) return SituacaoDaMaquina::criar("", "livre", "", EstadoDoCiclo::padrao, {});
        auto s = m->situacao();
        soltar(std::move(m));
        return s;
    }
    std::string executar(const Comando& comando, std::stop_token parar) override {
        auto m = maquina_.lock();
        if (!m) throw ErroDoCiclo(std::string(semCiclo));
        std::string texto;
        try {
            texto = m->executar(comando, std::move(parar));
        } catch (...) {
            soltar(std::move(m));
            throw;
        }
        soltar(std::move(m));
        return texto;
    }

private:
    // This runs on a worker of the listener, which the machine's destruction joins: when the
    // machine was let go meanwhile, the last reference is dropped on a thread of its own.
    static void soltar(std::shared_ptr<Maquina> m) {
        if (m.use_count() == 1) std::thread([m = std::move(m)]() mutable { m.reset(); }).detach();
    }

    std::weak_ptr<Maquina> maquina_;
};

// The production project-bound parts: the Portal project configuration and the Portal link.
class ConfiguracaoNoPortal final : public ConfiguracaoDoProjeto {
public:
    ConfiguracaoNoPortal(std::shared_ptr<ProjetoPortal> projeto, AjustesDoTeams teams)
        : projeto_(std::move(projeto)), teams_(std::move(teams)) {}
    std::optional<std::string> sincronizar(std::stop_token parar) noexcept override {
        return projeto_->sincronizar(std::move(parar));
    }
    std::optional<nlohmann::json> projecaoValida() const noexcept override { return projeto_->projecaoValida(); }
    bool bloqueiaCardNovo() const noexcept override { return projeto_->bloqueiaCardNovo(); }
    std::optional<Repositorio> repositorio() const override {
        auto r = projeto_->repositorio();
        if (!r) return std::nullopt;
        return Repositorio{.clone = std::move(r->clone), .remoto = std::move(r->remoto), .base = std::move(r->base)};
    }
    std::optional<Integracoes> integracoes(const std::string& maquina, const std::string& clientId) const override {
        auto i = projeto_->integracoes(maquina, clientId, teams_);
        if (!i) return std::nullopt;
        return Integracoes{.teams = std::move(i->teams), .sharepoint = std::move(i->sharepoint)};
    }

private:
    std::shared_ptr<ProjetoPortal> projeto_;
    AjustesDoTeams teams_;
};

class LigacaoNoPortal final : public LigacaoDoProjeto {
public:
    explicit LigacaoNoPortal(std::shared_ptr<Ligacao> ligacao) : ligacao_(std::move(ligacao)) {}
    void entrar(const std::string& endereco, std::stop_token parar) override { ligacao_->entrar(endereco, std::move(parar)); }
    void subir(const std::string& endereco, std::stop_token parar) noexcept override {
        ligacao_->subir(endereco, std::move(parar));
    }
    void evento(const std::string& tipo, const nlohmann::json& campos) noexcept override {
        try {
            ligacao_->evento(tipo, std::nullopt, std::nullopt, campos);
        } catch (const std::exception& e) {
            Maquina::log().aviso("evento {} não entrou na fila: {}", tipo, e.what());
        }
    }

private:
    std::shared_ptr<Ligacao> ligacao_;
};

// The key's refusal, shared by every folder made from a project key.
void exigirNomeDePasta(const std::string& chave) {
    bool serve = !chave.empty() && chave.front() != '.' && chave.size() <= 200;
    for (const char letra : chave) {
        const auto c = static_cast<unsigned char>(letra);
        if (c == '/' || c < 0x20 || c == 0x7f) serve = false;
    }
    if (!serve) throw ErroDoCiclo("a chave do projeto não serve como nome de pasta");
}

}  // namespace

const Logger& Maquina::log() {
    static const Logger canal = Registro::logger("maquina");
    return canal;
}

// --- Creation ---

std::shared_ptr<Maquina> Maquina::criar(const Composicao& composicao, AjustesDaMaquina ajustes) {
    return std::make_shared<Maquina>(Chave{}, composicao, std::move(ajustes));
}

Maquina::Maquina(Chave, const Composicao& composicao, AjustesDaMaquina ajustes)
    : montagem_(std::move(ajustes.montagem)),
      nome_(std::move(ajustes.nome)),
      pasta_(std::move(ajustes.pasta)),
      repositorios_(std::move(ajustes.repositorios)),
      prompts_(std::move(ajustes.prompts)),
      cofre_(composicao.cofre),
      rede_(composicao.rede),
      relogio_(composicao.relogio),
      fuso_(composicao.fuso),
      origem_(composicao.ambiente),
      ambiente_(std::move(ajustes.ambiente)),
      atualizar_(std::move(ajustes.atualizar)),
      fabricas_(std::move(ajustes.fabricas)),
      ajustesDoJira_([&] {
          ajustes.jira.parar = parada_.get_token();
          return std::move(ajustes.jira);
      }()),
      ajustesDoTeams_([&] {
          ajustes.teams.parar = parada_.get_token();
          return std::move(ajustes.teams);
      }()) {
    if (!cofre_ || !rede_ || !relogio_) throw std::invalid_argument("Maquina: falta um colaborador");
    Arquivos::garantirPastaPrivada(pasta_);
    historico_ = composicao.historico ? composicao.historico
                                      : std::make_shared<Historico>(pasta_ / Historico::arquivo, fuso_);
    sessao_ = std::make_shared<Sessao>(montagem_.portal, nome_, pasta_, montagem_.versao,
                                       ProjetoPortal::projetoAtual(pasta_), cofre_, historico_, rede_, relogio_);
    estado_ = std::make_shared<EstadoDoCiclo>(pasta_);
    executar_ = ajustes.executar ? std::move(ajustes.executar)
                                 : std::make_shared<const Executores>(
                                       ambiente_, relogio_, AjustesDosExecutores{.modelos = {}, .origem = origem_, .fuso = fuso_});
}

Maquina::~Maquina() {
    parada_.request_stop();
    tarefas_.encerrar();
    // Nothing else holds the listener; its handler reaches this machine only weakly.
    if (escuta_) escuta_->fechar();
    if (ciclo_) ciclo_->encerrar();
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
    if (!escuta_) return std::nullopt;
    return escuta_->porta();
}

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
    preparar();
    if (const auto c = ciclo()) {
        subir();
        c->passada();
        subir();
    } else {
        subir();
    }
}

std::optional<std::string> Maquina::preparar() {
    std::lock_guard serie(preparando_);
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

std::optional<std::string> Maquina::prepararAgora() {
    const auto chave = ProjetoPortal::projetoAtual(pasta_);
    if (!chave) return parar("esta máquina ainda não atende um projeto");

    std::shared_ptr<ConfiguracaoDoProjeto> projeto;
    bool outroProjeto = false;
    {
        std::lock_guard trava(campos_);
        projeto = projeto_;
        outroProjeto = projeto && projetoDasPartes_ != *chave;
    }
    // The parts of a project that is no longer chosen go: synchronising them would write that
    // project's configuration over the new choice, and its cycle would keep working on it.
    if (outroProjeto) {
        parar("o projeto desta máquina mudou");
        projeto = nullptr;
    }
    if (!projeto) {
        std::shared_ptr<LigacaoDoProjeto> ligacao;
        try {
            projeto = fabricas_.projeto
                          ? fabricas_.projeto(*chave)
                          : std::make_shared<ConfiguracaoNoPortal>(std::make_shared<ProjetoPortal>(
                                montagem_.portal, *chave, nome_, pasta_, cofre_, historico_, rede_, relogio_, fuso_),
                                ajustesDoTeams_);
        } catch (const std::exception& e) {
            log().aviso("configuração do projeto recusada: {}", textoDe(e));
        }
        try {
            ligacao = fabricas_.ligacao
                          ? fabricas_.ligacao(*chave)
                          : std::make_shared<LigacaoNoPortal>(std::make_shared<Ligacao>(
                                montagem_.portal, montagem_.ambiente, nome_, *chave, montagem_.versao, cofre_, historico_,
                                rede_, relogio_, fuso_));
        } catch (const std::exception& e) {
            log().aviso("ligação com o Portal recusada: {}", textoDe(e));
        }
        {
            std::lock_guard trava(campos_);
            projeto_ = projeto;
            ligacao_ = std::move(ligacao);
            projetoDasPartes_ = *chave;
        }
        if (!projeto) return parar("endereço do Portal inválido");
    }

    const auto aviso = projeto->sincronizar(parada_.get_token());
    const auto semConfiguracao = [&] { return parar(aviso.value_or("sem a configuração do Portal")); };
    if (!projeto->projecaoValida()) return semConfiguracao();
    const auto configuracao = ProjetoPortal::lerArquivo(pasta_);
    if (!configuracao) return semConfiguracao();

    abrirEscuta(*chave);

    {
        std::lock_guard trava(campos_);
        if (ciclo_) {
            motivo_ = aviso;
            return aviso;
        }
    }
    try {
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
        microsoft_.reset();
        escutaFechada_ = false;
    }
    // Outside the lock: closing waits for running handlers, which call back into the machine.
    // A dropped cycle's running tasks hold it and end on their own.
    if (escuta) escuta->fechar();
    return motivo;
}

void Maquina::abrirEscuta(const std::string& chave) {
    std::shared_ptr<EscutaDasChamadas> morta;
    {
        std::lock_guard trava(campos_);
        if (escuta_ && (escuta_->viva() || escutaFechada_)) return;
        morta = std::move(escuta_);
        escuta_ = nullptr;
    }
    // A listener whose accept loop died is replaced.
    if (morta) morta->fechar();
    const auto alvo = montagem_.escuta();
    if (!alvo) return;
    try {
        auto chamadas = std::make_shared<Chamadas>(nome_, chave, cofre_, std::make_shared<AlvoFraco>(weak_from_this()),
                                                   relogio_);
        EscutaDasChamadas::Opcoes opcoes{.endereco = alvo->endereco,
                                         .porta = alvo->porta,
                                         .ipDoPortal = montagem_.ipDoPortal,
                                         .prazo = std::chrono::seconds(10)};
        std::shared_ptr<EscutaDasChamadas> escuta = EscutaDasChamadas::abrir(
            std::move(opcoes), EscutaDasChamadas::de(std::move(chamadas)),
            [](const std::string& motivo) { log().aviso("a escuta dos comandos parou: {}", motivo); });
        std::lock_guard trava(campos_);
        escuta_ = std::move(escuta);
        escutaFechada_ = false;
    } catch (const std::exception& e) {
        // No trace: the next preparing tries again.
        log().depurar("escuta dos comandos não abriu: {}", textoDe(e));
    }
}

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

    const nlohmann::json vazio = nlohmann::json::object();
    const nlohmann::json* jiraDaConfiguracao = Json::objeto(configuracao, "jira");
    const nlohmann::json* parametros = Json::objeto(configuracao, "parametros");
    const nlohmann::json& jiraJson = jiraDaConfiguracao ? *jiraDaConfiguracao : vazio;

    auto regras = RegrasDoCiclo::de(nome_, sessao_->instancia(), jiraJson, parametros ? *parametros : vazio);
    if (!regras) throw ErroDoCiclo::semStatusDaFila();

    const std::string usuario = Json::texto(jiraJson, "usuario").value_or("");
    const std::string projetoDoJira = Json::texto(jiraJson, "projeto").value_or("");
    std::shared_ptr<OperacoesDoJira> jira =
        fabricas_.jira ? fabricas_.jira(regras->site, usuario, projetoDoJira)
                       : Jira::conectar(regras->site, usuario, projetoDoJira, *cofre_, {}, std::nullopt, rede_, relogio_,
                                         ajustesDoJira_);

    const auto doRepositorio = projeto->repositorio();
    const std::string remoto = doRepositorio ? doRepositorio->remoto : "origin";
    const std::string base = doRepositorio ? doRepositorio->base : "main";
    auto git = Git::comAmbiente(Git::Instalacao{.programa = ambiente_.git(), .auxiliares = ambiente_.auxiliares},
                                repositorio, worktrees, remoto, base, cofre_,
                                AjustesDoGit{.origem = origem_, .parar = parada_.get_token(), .relogio = relogio_});
    if (!git) throw ErroDoCiclo("falta o git embutido no app");

    auto microsoft = projeto->integracoes(nome_, montagem_.clientIdDoTeams);
    {
        std::lock_guard trava(campos_);
        microsoft_ = microsoft;
    }

    const std::optional<std::filesystem::path> pastaDosPrompts = zentrivo::pastaDosPrompts(prompts_);

    ContextoDoCiclo contexto{
        DadosDoCiclo{.regras = std::move(*regras), .projeto = chave, .versao = montagem_.versao},
        ServicosDoCiclo{
            .jira = std::move(jira),
            .git = std::move(*git),
            .estado = estado_,
            .turno = executar_,
            .prompt =
                [pastaDosPrompts](const std::string& nome) {
                    if (!pastaDosPrompts) throw ErroDoCiclo::semPrompts();
                    return lerExigido(*pastaDosPrompts / nome, "modelo de prompt ausente");
                },
            .historico = historico_,
            .chat = microsoft ? ChatDoCiclo::doTeams(microsoft->teams) : nullptr,
            .instalada = [ambiente = ambiente_](Ferramenta f) { return ambiente.caminho(f).has_value(); },
            .relogio = relogio_,
        },
    };
    return Ciclo::criar(std::move(contexto), [projeto] {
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
    return SituacaoDaMaquina::criar(montagem_.versao, estado_->pausada() ? "pausada" : "livre",
                                    ProjetoPortal::projetoAtual(pasta_).value_or(""), estado_->agentes(), {});
}

std::vector<ItemDaVerificacao> Maquina::verificacao() {
    std::vector<ItemDaVerificacao> itens;
    constexpr std::array<std::pair<Ferramenta, std::string_view>, 3> ferramentas{
        std::pair{Ferramenta::claude, std::string_view("Claude Code")},
        std::pair{Ferramenta::grok, std::string_view("Grok Build")},
        std::pair{Ferramenta::codex, std::string_view("Codex")}};
    for (const auto& [ferramenta, nome] : ferramentas) {
        const bool ok = ambiente_.caminho(ferramenta).has_value();
        itens.push_back({.nome = std::string(nome), .ok = ok, .texto = ok ? "instalado" : "não instalado"});
    }
    const bool git = ambiente_.git().has_value();
    itens.push_back({.nome = "git", .ok = git, .texto = git ? "embutido no app" : "falta o git embutido"});
    std::optional<ConfiguracaoDoProjeto::Integracoes> microsoft;
    {
        std::lock_guard trava(campos_);
        microsoft = microsoft_;
    }
    if (microsoft && microsoft->teams) {
        for (auto& item : Verificacao::teamsESharePoint(microsoft->teams, microsoft->sharepoint, nome_))
            itens.push_back(std::move(item));
    }
    return itens;
}

std::string Maquina::verificar() {
    std::string texto;
    for (const auto& item : verificacao()) {
        if (!texto.empty()) texto += '\n';
        texto += item.nome + (item.ok ? ": ok (" : ": falhou (") + item.texto + ")";
    }
    return texto;
}

std::string Maquina::executar(const Comando& comando, std::stop_token parar) {
    switch (comando.acao) {
        case Acao::verificar:
            return verificar();
        case Acao::atualizar:
            try {
                if (atualizar_) atualizar_();
            } catch (const std::exception& e) {
                log().aviso("atualização não começou: {}", textoDe(e));
            }
            return "Procura de versão nova iniciada.";
        case Acao::arquitetura:
            return arquitetura();
        case Acao::pausar:
        case Acao::retomar:
        case Acao::ciclo:
        case Acao::agentes:
            break;
    }
    std::shared_ptr<Ciclo> c;
    std::optional<std::string> motivo;
    {
        std::lock_guard trava(campos_);
        c = ciclo_;
        motivo = motivo_;
    }
    if (!c) throw ErroDoCiclo(motivo.value_or(std::string(semCiclo)));
    return c->executar(comando, std::move(parar));
}

std::string Maquina::arquitetura() {
    std::shared_ptr<Ciclo> c;
    std::optional<std::string> motivo;
    std::shared_ptr<LigacaoDoProjeto> ligacao;
    {
        std::lock_guard trava(campos_);
        c = ciclo_;
        motivo = motivo_;
        ligacao = ligacao_;
    }
    if (!c) throw ErroDoCiclo(motivo.value_or(std::string(semCiclo)));
    const ErroDoCiclo emAndamento("arquitetura já em andamento");
    if (tarefas_.emCurso(tarefaDeArquitetura)) throw emAndamento;
    ContextoDoCiclo contexto = c->contexto();
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(contexto.git.repositorio() / ".git", ec)))
        throw ErroDoCiclo("o repositório do projeto ainda não foi clonado nesta máquina");
    const std::string inicio = "arquitetura: lendo o repositório do projeto " + contexto.projeto;
    const bool comecou = tarefas_.iniciarSeLivre(
        tarefaDeArquitetura,
        [contexto = std::move(contexto), ligacao = std::move(ligacao), arquitetar = fabricas_.arquitetar](
            std::stop_token parar) {
            try {
                contexto.git.buscar();
                const auto pasta = contexto.git.pastaDeLeitura("arquitetura");
                const auto arquivo = arquitetar ? arquitetar(contexto, pasta, parar)
                                                : Esteira::arquitetura(pasta, *contexto.turno, contexto.prompt,
                                                                       Ferramenta::claude, parar);
                copiarArquitetura(arquivo, contexto.git.repositorio());
                contexto.registrar("arquitetura", {{"resultado", "gravada"}, {"arquivo", "docs/ARQUITETURA.md"}});
            } catch (const std::exception& e) {
                contexto.registrar("arquitetura", {{"resultado", "falhou"}, {"mensagem", textoDe(e)}});
                if (ligacao)
                    ligacao->evento("falha", {{"motivo", motivoDaFalha(textoDe(e))}, {"mensagem", "arquitetura"}});
            }
        });
    if (!comecou) throw emAndamento;
    return inicio;
}

// --- Rules ---

std::filesystem::path Maquina::pastaDoProjeto(const std::filesystem::path& repositorios, const std::string& chave) {
    exigirNomeDePasta(chave);
    return repositorios / chave;
}

std::filesystem::path Maquina::pastaDasWorktrees(const std::filesystem::path& repositorios, const std::string& chave) {
    exigirNomeDePasta(chave);
    return repositorios / pastaDeWorktrees / chave;
}

std::string Maquina::motivoDaFalha(std::string_view texto) {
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
    Esteira::gravarArquitetura(repositorio, lerExigido(de, "documento de arquitetura ausente"));
}

}  // namespace zentrivo

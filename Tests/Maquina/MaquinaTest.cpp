/*
 * Tests the machine's life cycle: creation, preparing, commands, uploads, the architecture job and
 * shutdown, plus its static helpers. A fixture builds real machines whose factory hands out fake
 * project parts, so tests can count how often parts are made and change what they answer. Gates
 * hold a background operation at a known point while the test looks at the machine from outside. A
 * test usually writes the project file, calls preparar and then inspects the cycle, the listener
 * port and the reason.
 */
#include "Nucleo/Maquina/Maquina.hpp"

#include "Nucleo/Maquina/FabricaDoPortal.hpp"

#include "Apoio/ChamadasAssinadas.hpp"
#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/Filho.hpp"
#include "Apoio/Fios.hpp"
#include "Apoio/JiraEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/Portao.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Apoio/TurnoRoteirizado.hpp"
#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::int64_t t0 = 1'767'225'600;  // 2026-01-01T00:00:00Z

// Each request sent through this network fails at once as having no connection, so a test cannot
// depend on a real server or wait for one.
class RedeSemRede final : public Rede {
public:
    RespostaHttp enviar(const PedidoHttp&) override { throw ErroDeRede(FalhaDeRede::semConexao); }
};

// An analyst that describes every repository the same way.
teste::TurnoRoteirizado::Roteiro documento() {
    return [](const teste::TurnoRoteirizado::Turno& turno, std::stop_token) {
        EXPECT_EQ(turno.ferramenta, Ferramenta::claude);
        // The prompt is compared in full, so anything added to or missing from the installed
        // template makes the test fail.
        EXPECT_EQ(turno.prompt, "Descreva o repositório.");
        return teste::TurnoRoteirizado::resposta({{"documento", "# Visão\n\nUm serviço."}});
    };
}

// Project configuration steered by the test. The warning and the validity are independent: a
// warning with a valid projection means old data still in use, while an invalid projection makes
// the machine drop its parts.
class ConfiguracaoFalsa final : public ConfiguracaoDoProjeto {
public:
    std::optional<std::string> sincronizar(std::stop_token) noexcept override {
        // Counted before the gate, so a test can see that a synchronisation began while it is
        // still held there. The mutex is taken only after the gate; holding it while waiting would
        // block projecaoValida and repositorio, which lock it too.
        ++sincronizacoes;
        portao.passar();
        std::lock_guard t(m);
        return aviso;
    }
    std::optional<json> projecaoValida() const noexcept override {
        std::lock_guard t(m);
        // An empty object is enough, since the machine's values in these tests come from the
        // project file that escolher writes.
        return valida ? std::optional<json>(json::object()) : std::nullopt;
    }
    bool bloqueiaCardNovo() const noexcept override { return false; }
    std::optional<Repositorio> repositorio() const override {
        std::lock_guard t(m);
        return repo;
    }
    std::optional<Integracoes> integracoes(const std::string&, const std::string&) const override { return std::nullopt; }

    // Mutable because the const readers lock it as well.
    mutable std::mutex m;
    std::optional<std::string> aviso;
    bool valida = true;
    std::optional<Repositorio> repo;
    std::atomic<int> sincronizacoes{0};
    // Starts open, so calls pass straight through until a test closes it.
    teste::Portao portao{true};
};

// Link that records what the machine sends. Entries and events are kept in call order under the
// mutex; uploads are just counted, and can be held at the gate.
class LigacaoFalsa final : public LigacaoDoProjeto {
public:
    void entrar(const std::string& endereco, std::stop_token) override {
        std::lock_guard t(m);
        entradas.push_back(endereco);
    }
    void subir(const std::string&, std::stop_token) noexcept override {
        // Incremented before the gate for the same reason as in the configuration: a held upload
        // already counts as started.
        ++subidas;
        portao.passar();
    }
    void evento(const std::string& tipo, const json& campos) noexcept override {
        std::lock_guard t(m);
        eventos.emplace_back(tipo, campos);
    }
    // The same key that the fixture puts in the vault, so the calls signed by the tests are
    // accepted by the listener.
    std::optional<std::string> chaveDasChamadas() const override { return teste::chaveDeTeste; }

    std::mutex m;
    std::vector<std::string> entradas;
    std::vector<std::pair<std::string, json>> eventos;
    std::atomic<int> subidas{0};
    teste::Portao portao{true};
};

// Builds the content of a complete project file. Passing another jira object replaces the default
// whole and is not merged: giving just a site also removes status_fila, which is how tests get a
// project whose cycle cannot be assembled. The project key APP is separate from the Jira project
// AB.
json configuracao(json jira = {{"status_fila", "A Fazer"},
                               {"site", "https://exemplo.atlassian.net"},
                               {"usuario", "u@exemplo.com"},
                               {"projeto", "AB"}},
                  json parametros = json::object()) {
    return {{"projeto", "APP"},
            {"jira", std::move(jira)},
            {"parametros", std::move(parametros)},
            {"repo", json::object()},
            {"teams", json::object()},
            {"sharepoint", json::object()},
            {"aprovadores", json::array()},
            {"validadores", json::array()}};
}

// Owns the fakes, counters and gates. The machine's callbacks and its factory refer back to this
// object, so a machine must end before the fixture does; the tests keep it in a local variable for
// that.
class Maquina_ : public ::testing::Test {
protected:
    // The production factory but for the project configuration, the link, Jira and (unless a
    // test asks for the real one) the architecture job, which come from the fixture.
    class Fabrica final : public FabricaDoPortal {
    public:
        Fabrica(BaseDasPartes base, Maquina_& t) : FabricaDoPortal(std::move(base)), t_(t) {}

        std::shared_ptr<ConfiguracaoDoProjeto> projeto(const std::string& chave) override {
            // Counts how often the machine asks for a configuration. The object returned is the
            // same one each time, so this counter is what tells a rebuilt configuration from a
            // kept one.
            ++t_.projetos;
            t_.chaveDaConfiguracao = chave;
            return t_.config;
        }
        std::shared_ptr<LigacaoDoProjeto> ligacao(const std::string&) override { return t_.ligacao; }
        fs::path arquitetar(const ContextoDoCiclo& contexto, const fs::path& pasta, std::stop_token parar) override {
            // With the flag off, the production job runs. Otherwise the job waits at its gate and
            // writes a fixed document into the folder it was given.
            if (!t_.arquitetarFalso) return FabricaDoPortal::arquitetar(contexto, pasta, std::move(parar));
            t_.portaoDaArquitetura.passar();
            fs::create_directories(pasta / "docs");
            std::ofstream(pasta / "docs" / "ARQUITETURA.md") << "# Arquitetura\n";
            return pasta / "docs" / "ARQUITETURA.md";
        }

    protected:
        std::shared_ptr<OperacoesDoJira> jira(const std::string& site, const std::string&, const std::string& projeto) override {
            // One connection is made per assembled cycle, so this count shows whether a cycle was
            // built again.
            ++t_.conexoesJira;
            EXPECT_EQ(site, "https://exemplo.atlassian.net");
            return std::make_shared<teste::JiraEmMemoria>(projeto);
        }

    private:
        Maquina_& t_;
    };

    Maquina_() { cofre->guardar(ItensDoCofre::chaveDasChamadas, teste::chaveDeTeste); }

    fs::path dados() const { return tmp / "dados"; }
    fs::path repositorios() const { return dados() / "repositorios"; }

    // Writes the project file directly, as if the choice had been made. The machine notices it at
    // its next preparar.
    void escolher(const json& objeto) { ProjetoPortal::gravar(dados() / ProjetoPortal::arquivo, objeto); }

    // Each call makes a new machine over the same data folder, vault and configuration. The values
    // of prompts, turno and the git path are taken here, so a test must set them before calling.
    std::shared_ptr<Maquina> criar(MontagemDoApp montagem = montagemPadrao(), fs::path git = "/usr/bin/git") {
        Composicao c{.relogio = relogio,
                     .rede = std::make_shared<RedeSemRede>(),
                     .cofre = cofre,
                     .fuso = Fuso::utc(),
                     .ambiente = ambienteDoGit()};
        AjustesDaMaquina a{
            .montagem = std::move(montagem),
            .nome = "estacao",
            .pasta = dados(),
            .repositorios = repositorios(),
            .prompts = prompts,
            .ambiente = AmbienteDosAgentes{.auxiliares = tmp / "aux", .home = tmp / "home", .programaDoGit = std::move(git)},
            .executar = turno,
            .atualizar =
                [this] {
                    // Counted before the gate, so that a held command is already visible to the
                    // test.
                    ++atualizacoes;
                    portaoDaAtualizacao.passar();
                },
            .fabrica = [this](BaseDasPartes base) { return std::make_shared<Fabrica>(std::move(base), *this); },
        };
        return Maquina::criar(c, std::move(a));
    }

    // Points git at a home and a global configuration inside the temporary folder and switches the
    // system one off. The settings of the user running the tests therefore cannot change the
    // results.
    std::map<std::string, std::string> ambienteDoGit() const {
        return {{"HOME", (tmp / "home").string()},
                {"GIT_CONFIG_GLOBAL", (tmp / "gitconfig").string()},
                {"GIT_CONFIG_NOSYSTEM", "1"},
                {"PATH", "/usr/bin:/bin"}};
    }

    void git(const fs::path& pasta, std::vector<std::string> args) const {
        args.insert(args.begin(), "/usr/bin/git");
        const auto r = teste::rodarFilho(args, ambienteDoGit(), "", pasta.string());
        // A failed ASSERT leaves this helper and not its caller; git's error output is added to
        // the message because later steps would fail less clearly.
        ASSERT_EQ(r.status, 0) << r.erro;
    }

    // A bare remote with one commit on main, cloned as the project's repository.
    void clonar() {
        // Must come first: the following git commands read this file. The identity is needed for
        // the commit, and defaultBranch makes the seed's first branch main, which the push names.
        tmp.escrever("gitconfig", "[user]\n\tname = Teste\n\temail = teste@example.com\n[init]\n\tdefaultBranch = main\n");
        fs::create_directories(tmp / "home");
        git(tmp.caminho(), {"init", "--bare", "-q", (tmp / "remoto.git").string()});
        // The remote is still empty here. The seed clone exists to give it a first commit, and is
        // not used after the push.
        git(tmp.caminho(), {"clone", "-q", (tmp / "remoto.git").string(), (tmp / "semente").string()});
        tmp.escrever("semente/README", "oi\n");
        git(tmp / "semente", {"add", "README"});
        git(tmp / "semente", {"commit", "-q", "-m", "inicio"});
        git(tmp / "semente", {"push", "-q", "origin", "main"});
        fs::create_directories(repositorios());
        // Cloned after the push so that it contains main. The folder is named after the project
        // key, which is where the machine looks for it.
        git(tmp.caminho(), {"clone", "-q", (tmp / "remoto.git").string(), (repositorios() / "APP").string()});
    }

    static MontagemDoApp montagemPadrao() {
        return {.portal = "https://portal.exemplo",
                .ambiente = "laboratorio",
                .enderecoDaMaquina = "http://127.0.0.1:0",
                .ipDoPortal = std::nullopt,
                .clientIdDoTeams = "cid",
                .versao = "1.2.3",
                .enderecoDoFeed = std::nullopt,
                .chaveDeAtualizacao = std::nullopt};
    }

    // Sends one signed command and returns the status and the body joined by a space, such as "200
    // ...". A connection that closed without an answer shows up as "0 ".
    std::string comandoAssinado(std::uint16_t porta, const std::string& acao, const std::string& id) {
        const std::string momento =
            std::to_string(std::chrono::floor<std::chrono::seconds>(relogio->agora()).time_since_epoch().count());
        // The body is put together as plain text without escaping, so acao and id must not contain
        // quotes or backslashes.
        const std::string corpo = R"({"acao":")" + acao + R"(","id":")" + id + R"(","projeto":"APP"})";
        const auto r = teste::enviar(
            porta,
            teste::PedidoDeTeste{.metodo = "POST", .caminho = "/vq/v1/comandos", .momento = momento, .id = id, .corpo = corpo}
                .bytes());
        return std::to_string(r.status) + " " + r.corpo;
    }

    // Declared first and so destroyed last: the other members are gone before the folder is
    // removed.
    teste::PastaTemporaria tmp;
    std::shared_ptr<teste::RelogioDeTeste> relogio = std::make_shared<teste::RelogioDeTeste>(Instante{std::chrono::seconds{t0}});
    std::shared_ptr<teste::CofreEmMemoria> cofre = std::make_shared<teste::CofreEmMemoria>();
    std::shared_ptr<ConfiguracaoFalsa> config = std::make_shared<ConfiguracaoFalsa>();
    std::shared_ptr<LigacaoFalsa> ligacao = std::make_shared<LigacaoFalsa>();
    // Atomic because the machine's background threads change them while the test reads them.
    std::atomic<int> projetos{0}, conexoesJira{0}, atualizacoes{0};
    std::string chaveDaConfiguracao;
    teste::Portao portaoDaArquitetura{true};
    teste::Portao portaoDaAtualizacao{true};
    std::optional<fs::path> prompts;
    std::shared_ptr<const TurnoDoAgente> turno = std::make_shared<teste::TurnoRoteirizado>();
    bool arquitetarFalso = true;
};

TEST_F(Maquina_, CreationMakesAPrivateDataFolderAndStartsUnassembled) {
    auto m = criar();
    struct stat s {};
    ASSERT_EQ(::stat(dados().c_str(), &s), 0);
    // The mask keeps the nine permission bits; 0700 means that nobody but the owner can list or
    // enter the folder.
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(dados() / "historico.sqlite"));
    EXPECT_EQ(m->ciclo(), nullptr);
    EXPECT_EQ(m->motivo(), std::nullopt);

    // Having no chosen project is a reason and not an exception. The count of zero below shows
    // that no project configuration was even asked for.
    EXPECT_EQ(m->preparar(), "esta máquina ainda não atende um projeto");
    EXPECT_EQ(m->motivo(), "esta máquina ainda não atende um projeto");
    EXPECT_EQ(projetos, 0);
    const auto s1 = m->situacao();
    EXPECT_EQ(s1.situacao, "livre");
    EXPECT_EQ(s1.projeto, "");
    EXPECT_EQ(s1.versao, "1.2.3");
    // One agent of each kind is the default when nothing has been stored.
    EXPECT_EQ(s1.agentesConfig, (AgentesConfig{.grok = 1, .claude = 1, .codex = 1}));
    EXPECT_TRUE(s1.agentesEmExecucao.empty());
}

TEST_F(Maquina_, CreationRefusesAPortalThatIsNotHttps) {
    auto montagem = montagemPadrao();
    montagem.portal = "http://portal.exemplo";
    // The address is checked when the machine is created, so a bad one does not wait until the
    // first connection.
    EXPECT_THROW(criar(montagem), ErroDoPortal);
}

TEST_F(Maquina_, PreparingAssemblesTheCycleOnceWithTheProjectsOwnFolders) {
    auto m = criar();
    escolher(configuracao());
    EXPECT_EQ(m->preparar(), std::nullopt);
    const auto ciclo = m->ciclo();
    ASSERT_NE(ciclo, nullptr);
    EXPECT_EQ(chaveDaConfiguracao, "APP");
    EXPECT_EQ(ciclo->contexto().projeto, "APP");
    EXPECT_EQ(ciclo->contexto().git.repositorio(), repositorios() / "APP");
    // Worktrees live under a hidden folder beside the clones, one subfolder for each project key.
    EXPECT_EQ(ciclo->contexto().git.pastas(), repositorios() / ".worktrees" / "APP");
    EXPECT_EQ(ciclo->contexto().git.remoto(), "origin");
    EXPECT_EQ(ciclo->contexto().git.base(), "main");
    EXPECT_FALSE(ciclo->contexto().chat);
    EXPECT_EQ(ciclo->contexto().regras.maquina, "estacao");
    const auto porta = m->portaDaEscuta();
    ASSERT_TRUE(porta.has_value());
    EXPECT_NE(*porta, 0);
    // Without a clone nothing of the project's folders is made by assembling.
    EXPECT_FALSE(fs::exists(repositorios()));

    // Prompt templates: the cycle is assembled, each template fails.
    try {
        // The fixture leaves prompts unset here. That must not stop the assembly; the error
        // appears when a template is asked for.
        ciclo->contexto().prompt("analise.md");
        ADD_FAILURE() << "no prompt folder";
    } catch (const ErroDoCiclo& e) {
        EXPECT_STREQ(e.what(), "o app não tem os prompts dos agentes");
    }

    // Later preparings synchronise again but keep the cycle, the listener and the link.
    config->aviso = "configuração antiga em uso";
    EXPECT_EQ(m->preparar(), "configuração antiga em uso");
    EXPECT_EQ(m->motivo(), "configuração antiga em uso");
    EXPECT_EQ(m->ciclo(), ciclo);
    EXPECT_EQ(m->portaDaEscuta(), porta);
    EXPECT_EQ(projetos, 1);
    EXPECT_EQ(conexoesJira, 1);
    // Two synchronisations against one configuration and one Jira connection: preparing again
    // refreshes the data without rebuilding the parts.
    EXPECT_EQ(config->sincronizacoes, 2);
}

TEST_F(Maquina_, TheRepositoryOfTheConfigurationNamesRemoteAndBase) {
    auto m = criar();
    // Set before preparar, because the cycle's git settings are taken during assembly. Without a
    // repository they would be origin and main, as the previous test shows.
    config->repo = ConfiguracaoDoProjeto::Repositorio{
        .clone = "https://git.exemplo/app.git", .remoto = "upstream", .base = "desenvolvimento"};
    escolher(configuracao());
    m->preparar();
    ASSERT_NE(m->ciclo(), nullptr);
    EXPECT_EQ(m->ciclo()->contexto().git.remoto(), "upstream");
    EXPECT_EQ(m->ciclo()->contexto().git.base(), "desenvolvimento");
}

TEST_F(Maquina_, AssemblyFailuresBecomeTheReasonAndAreRetried) {
    {
        auto m = criar();
        // The jira object has a site but no status_fila, so the configuration and the listener
        // come up and the cycle alone fails.
        escolher(configuracao({{"site", "https://exemplo.atlassian.net"}}));
        EXPECT_EQ(m->preparar(), "a configuração do Portal não tem o status da fila");
        EXPECT_EQ(m->ciclo(), nullptr);
        EXPECT_TRUE(m->portaDaEscuta().has_value());  // the listener stays
        EXPECT_EQ(m->preparar(), "a configuração do Portal não tem o status da fila");
        EXPECT_EQ(projetos, 1);  // the configuration is kept between tries
        // Correcting the file is enough: the same machine assembles its cycle at the next call.
        escolher(configuracao());
        EXPECT_EQ(m->preparar(), std::nullopt);
        EXPECT_NE(m->ciclo(), nullptr);
    }
    {
        // A new machine over the project file corrected above, now with a git path at which
        // nothing exists.
        auto m = criar(montagemPadrao(), tmp / "sem-git");
        EXPECT_EQ(m->preparar(), "falta o git embutido no app");
    }
}

// The key becomes a path component, so a key that could climb out, add a level, hide the folder or
// overrun a name's length is refused. The 201 letters lie beyond the accepted length.
TEST_F(Maquina_, AProjectKeyThatIsNoPlainFolderNameIsRefusedBeforeAnyFolderIsMade) {
    for (const std::string& chave :
         std::vector<std::string>{"..", "../fora", "a/b", ".", ".oculta", "a\nb", std::string(201, 'A')}) {
        SCOPED_TRACE(chave);
        auto m = criar();
        auto c = configuracao();
        c["projeto"] = chave;
        escolher(c);
        EXPECT_EQ(m->preparar(), "a chave do projeto não serve como nome de pasta");
        EXPECT_EQ(m->ciclo(), nullptr);
        EXPECT_FALSE(fs::exists(repositorios()));
        EXPECT_FALSE(fs::exists(tmp / "fora"));
        // The static helpers refuse the key themselves, so a caller that skips preparar gets the
        // same protection.
        EXPECT_THROW(Maquina::pastaDoProjeto(repositorios(), chave), ErroDoCiclo);
        EXPECT_THROW(Maquina::pastaDasWorktrees(repositorios(), chave), ErroDoCiclo);
    }
    // Spaces, hyphens, a dot inside the name and non-ASCII letters are accepted; a dot is refused
    // in front, as in ".oculta", but not in "a.b".
    for (const std::string chave : {"APP", "Meu Projeto", "app-1", "a.b", "ção"}) {
        EXPECT_EQ(Maquina::pastaDoProjeto(repositorios(), chave), repositorios() / chave);
        EXPECT_EQ(Maquina::pastaDasWorktrees(repositorios(), chave), repositorios() / ".worktrees" / chave);
    }
}

// For the keys A and B the worktrees are .worktrees/A and .worktrees/B, while the clones sit
// directly in the repositories folder. Shared worktree folders would let the jobs of one project
// touch the checkouts of another.
TEST_F(Maquina_, ProjectsNeverShareWorktrees) {
    EXPECT_NE(Maquina::pastaDasWorktrees(repositorios(), "A"), Maquina::pastaDasWorktrees(repositorios(), "B"));
    // No project's clone folder is another project's worktree folder.
    for (const std::string chave : {"A", "B"})
        EXPECT_NE(Maquina::pastaDoProjeto(repositorios(), chave).parent_path(), Maquina::pastaDasWorktrees(repositorios(), "A"));
}

TEST_F(Maquina_, LosingTheConfigurationDropsEverythingProjectBound) {
    auto m = criar();
    escolher(configuracao());
    m->preparar();
    const auto porta = m->portaDaEscuta();
    ASSERT_TRUE(porta.has_value());
    ASSERT_NE(m->ciclo(), nullptr);

    // From here a synchronisation still answers, but leaves no usable projection. The warning then
    // gives the reason.
    config->valida = false;
    config->aviso = "403 máquina sem acesso ao projeto";
    EXPECT_EQ(m->preparar(), "403 máquina sem acesso ao projeto");
    EXPECT_EQ(m->ciclo(), nullptr);
    EXPECT_EQ(m->portaDaEscuta(), std::nullopt);
    // A cleared port in the machine is not enough; the socket itself must be closed, so a new
    // connection has to fail.
    EXPECT_THROW(teste::ClienteTcp("127.0.0.1", *porta), std::runtime_error);
    m->subir();
    EXPECT_TRUE(m->aguardarTarefas(10s));
    EXPECT_EQ(ligacao->subidas, 0);  // no link, no upload

    config->aviso.reset();
    // Without a warning from the synchronisation, the machine falls back on its own general text.
    EXPECT_EQ(m->preparar(), "sem a configuração do Portal");
    // Both dropped: the next usable configuration builds a new project configuration.
    config->valida = true;
    EXPECT_EQ(m->preparar(), std::nullopt);
    // The first preparar built one. The 403 round reused and dropped it, the round without a
    // warning built and dropped a second, and this last one built the third.
    EXPECT_EQ(projetos, 3);

    // With the project forgotten the reason says so.
    fs::remove(dados() / ProjetoPortal::arquivo);
    EXPECT_EQ(m->preparar(), "esta máquina ainda não atende um projeto");
    EXPECT_EQ(m->ciclo(), nullptr);
}

TEST_F(Maquina_, AnotherChosenProjectReplacesThePartsOfTheOldOne) {
    auto m = criar();
    escolher(configuracao());
    m->preparar();
    // Holding the old cycle keeps its address in use, so the comparison below cannot succeed by
    // the new cycle being placed at the same address.
    const auto antigo = m->ciclo();
    ASSERT_NE(antigo, nullptr);
    auto outro = configuracao();
    outro["projeto"] = "OUTRO";
    escolher(outro);
    EXPECT_EQ(m->preparar(), std::nullopt);
    // A changed key asks for a new configuration, where an unchanged one would keep it and leave
    // the count at 1.
    EXPECT_EQ(projetos, 2);
    EXPECT_EQ(chaveDaConfiguracao, "OUTRO");
    ASSERT_NE(m->ciclo(), nullptr);
    EXPECT_NE(m->ciclo(), antigo);
    EXPECT_EQ(m->ciclo()->contexto().projeto, "OUTRO");
    EXPECT_EQ(m->ciclo()->contexto().git.pastas(), repositorios() / ".worktrees" / "OUTRO");
    EXPECT_EQ(m->situacao().projeto, "OUTRO");
}

TEST_F(Maquina_, WithoutAMachineAddressThereIsNoListenerNoUploadAndNoEntry) {
    auto montagem = montagemPadrao();
    montagem.enderecoDaMaquina.reset();
    auto m = criar(montagem);
    escolher(configuracao());
    // The missing address costs the machine its contact with the Portal but not its work: the
    // cycle is still assembled.
    m->entrar();
    EXPECT_NE(m->ciclo(), nullptr);
    EXPECT_EQ(m->portaDaEscuta(), std::nullopt);
    m->subir();
    EXPECT_TRUE(m->aguardarTarefas(10s));
    EXPECT_EQ(ligacao->subidas, 0);
    EXPECT_TRUE(ligacao->entradas.empty());
}

TEST_F(Maquina_, EntryRegistersTheMachineAddress) {
    auto m = criar();
    escolher(configuracao());
    m->entrar();
    // The address registered is the configured one as written, with port 0, and not the port that
    // the system chose.
    EXPECT_EQ(ligacao->entradas, std::vector<std::string>{"http://127.0.0.1:0"});
}

TEST_F(Maquina_, TwoBeatsWhileAnUploadRunsStartOneUpload) {
    auto m = criar();
    escolher(configuracao({{"site", "https://exemplo.atlassian.net"}}));  // no cycle: no pass
    ligacao->portao.fechar();
    m->tique();
    // Waits until the upload is inside the link. Without this the second beat could come before
    // the first upload began, and the count below would prove nothing.
    ASSERT_TRUE(ligacao->portao.chegaram(1));
    m->tique();
    m->subir();
    // The second beat and the direct call both find an upload running and start none.
    EXPECT_EQ(ligacao->subidas, 1);
    ligacao->portao.abrir();
    EXPECT_TRUE(m->aguardarTarefas(10s));
    // Once the first upload has ended the way is free again, so this beat brings the count to 2.
    m->tique();
    EXPECT_TRUE(m->aguardarTarefas(10s));
    EXPECT_EQ(ligacao->subidas, 2);
}

TEST_F(Maquina_, PreparingIsSerialisedAndCommandsAreServedWhileItWaitsOnThePortal) {
    auto m = criar();
    escolher(configuracao());
    config->portao.fechar();
    auto primeiro = std::async(std::launch::async, [&] { return m->preparar(); });
    // The first preparing must be inside the synchronisation before the second starts; otherwise
    // their order would be open.
    ASSERT_TRUE(config->portao.chegaram(1));
    auto segundo = std::async(std::launch::async, [&] { return m->preparar(); });

    // The status and a command answer while the synchronisation waits.
    EXPECT_EQ(m->situacao().projeto, "APP");
    EXPECT_EQ(m->executar(Comando{Acao::atualizar, std::nullopt, std::nullopt}, {}), "Procura de versão nova iniciada.");
    // The second preparing waits for the first instead of synchronising alongside it.
    EXPECT_EQ(config->sincronizacoes, 1);

    config->portao.abrir();
    EXPECT_EQ(primeiro.get(), std::nullopt);
    EXPECT_EQ(segundo.get(), std::nullopt);
    EXPECT_EQ(conexoesJira, 1);
    EXPECT_EQ(projetos, 1);
    // Both callers synchronised, one after the other, while the single configuration and
    // connection above show that the second reused the parts of the first.
    EXPECT_EQ(config->sincronizacoes, 2);
}

TEST_F(Maquina_, CommandTable) {
    // Only Claude Code installed; the system git present.
    fs::create_directories(tmp / "home" / ".local" / "bin");
    const auto claude = tmp.escrever("home/.local/bin/claude", "#!/bin/sh\n");
    fs::permissions(claude, fs::perms::owner_all);
    auto m = criar();

    EXPECT_EQ(m->executar(Comando{Acao::verificar, std::nullopt, std::nullopt}, {}),
              "Claude Code: ok (instalado)\nGrok Build: falhou (não instalado)\nCodex: falhou (não instalado)\n"
              "git: ok (embutido no app)");
    EXPECT_EQ(m->executar(Comando{Acao::atualizar, std::nullopt, std::nullopt}, {}), "Procura de versão nova iniciada.");
    EXPECT_EQ(atualizacoes, 1);

    // Without a cycle the cycle's actions and the architecture carry the reason.
    auto recusa = [&](Acao acao) {
        try {
            m->executar(Comando{acao, std::nullopt, std::nullopt}, {});
            return std::string("aceito");
        } catch (const ErroDoCiclo& e) {
            return std::string(e.what());
        }
    };
    for (Acao acao : {Acao::pausar, Acao::retomar, Acao::ciclo, Acao::agentes, Acao::arquitetura})
        EXPECT_EQ(recusa(acao), "o ciclo ainda não roda nesta máquina") << rawValue(acao);
    escolher(configuracao());
    config->valida = false;
    m->preparar();
    // After a failed preparing, the refusal carries the machine's current reason in place of the
    // general sentence used above.
    EXPECT_EQ(recusa(Acao::pausar), "sem a configuração do Portal");

    // With a cycle they reach it.
    config->valida = true;
    m->preparar();
    ASSERT_NE(m->ciclo(), nullptr);
    EXPECT_EQ(m->executar(Comando{Acao::pausar, std::nullopt, "manutenção"}, {}),
              "Máquina pausada. O agente que está trabalhando termina o card atual; nenhum card novo será pego.");
    EXPECT_EQ(m->situacao().situacao, "pausada");
    // The agentes action needs the counts with it; without them it is refused before anything
    // changes.
    EXPECT_EQ(recusa(Acao::agentes), "parâmetro fora da regra");
    EXPECT_EQ(m->executar(Comando{Acao::agentes, AgentesConfig{.grok = 0, .claude = 0, .codex = 0}, std::nullopt}, {}),
              "agentes: grok 0, claude 0, codex 0");
    EXPECT_EQ(m->executar(Comando{Acao::retomar, std::nullopt, std::nullopt}, {}),
              "Máquina retomada. Um ciclo foi iniciado agora.");
    EXPECT_EQ(m->situacao().situacao, "livre");
    EXPECT_EQ(m->executar(Comando{Acao::ciclo, std::nullopt, std::nullopt}, {}), "Ciclo iniciado.");
    // Resuming and the ciclo command both start work in the background, so the test waits for it
    // to end before going on.
    EXPECT_TRUE(m->ciclo()->aguardar(20s));
    // This time a cycle exists, but the test never called clonar, so there is no repository to
    // describe.
    EXPECT_EQ(recusa(Acao::arquitetura), "o repositório do projeto ainda não foi clonado nesta máquina");
}

TEST_F(Maquina_, StatusWithoutACycleReadsThePauseAndTheStoredCounts) {
    auto m = criar();
    // The pause and the counts are written straight into the stored state, without a command and
    // without a cycle.
    m->estado()->pausarMaquina(EstadoDoCiclo::Pausa{"portal", "", relogio->agora()}, relogio->agora());
    m->estado()->definirAgentes({.grok = 0, .claude = 3, .codex = 2});
    // No status_fila, so the cycle is not assembled and the status has to be read from the stored
    // state.
    escolher(configuracao({{"site", "x"}}));
    m->preparar();
    const auto s = m->situacao();
    EXPECT_EQ(s.situacao, "pausada");
    EXPECT_EQ(s.projeto, "APP");
    EXPECT_EQ(s.agentesConfig, (AgentesConfig{.grok = 0, .claude = 3, .codex = 2}));
}

TEST_F(Maquina_, SignedCommandsOverTheListenerReachTheMachine) {
    auto m = criar();
    escolher(configuracao());
    m->preparar();
    const auto porta = m->portaDaEscuta();
    ASSERT_TRUE(porta.has_value());
    const auto verificar = comandoAssinado(*porta, "verificar", "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_TRUE(verificar.starts_with("200 ")) << verificar;
    EXPECT_NE(verificar.find("git: ok (embutido no app)"), std::string::npos) << verificar;
    const auto pausar = comandoAssinado(*porta, "pausar", "1f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_TRUE(pausar.starts_with("200 ")) << pausar;
    EXPECT_EQ(m->situacao().situacao, "pausada");

    // The listener's handler does not keep the machine alive.
    std::weak_ptr<Maquina> fraca = m;
    m.reset();
    EXPECT_TRUE(fraca.expired());
    EXPECT_THROW(teste::ClienteTcp("127.0.0.1", *porta), std::runtime_error);
}

TEST_F(Maquina_, TheMachineLetGoDuringACommandEndsOnItsWorkerAndLeavesNoThread) {
    // Taken before the machine exists, so that the count at the end covers the listener, the
    // workers and the cycle.
    const auto antes = teste::fiosDoProcesso();
    auto m = criar();
    escolher(configuracao());
    m->preparar();
    const auto porta = m->portaDaEscuta();
    ASSERT_TRUE(porta.has_value());
    // Closed before the command is sent, so that the command is certain to stop in the middle of
    // its work.
    portaoDaAtualizacao.fechar();
    auto resposta = std::async(std::launch::async,
                               [&] { return comandoAssinado(*porta, "atualizar", "2f8fad5b-d9cb-469f-a165-70867728950e"); });
    ASSERT_TRUE(portaoDaAtualizacao.chegaram(1));
    std::weak_ptr<Maquina> fraca = m;
    m.reset();  // the command's worker now holds the last reference: the machine ends there
    portaoDaAtualizacao.abrir();
    // The listener closes with the machine: the answer may be written or dropped with it.
    const auto texto = resposta.get();
    EXPECT_TRUE(texto.starts_with("200 ") || texto == "0 ") << texto;
    // The end happens on another thread after the gate opens, so it is polled for and not expected
    // at once.
    EXPECT_TRUE(teste::esperarAte([&] { return fraca.expired(); }));
    // Releasing the future also releases the thread that std::async started, which would otherwise
    // still be counted below.
    resposta = {};
    EXPECT_TRUE(teste::fiosAte(antes));
}

TEST_F(Maquina_, ShutdownWaitsForTheCommandItServesAndLeavesEveryOperationANoOp) {
    const auto antes = teste::fiosDoProcesso();
    auto m = criar();
    escolher(configuracao());
    m->preparar();
    const auto ciclo = m->ciclo();
    ASSERT_NE(ciclo, nullptr);
    const auto porta = m->portaDaEscuta();
    ASSERT_TRUE(porta.has_value());
    // The shutdown is to meet two operations at once: this held upload and, further down, a
    // command held at its own gate.
    ligacao->portao.fechar();
    m->subir();  // an upload under way, stopped by the shutdown
    ASSERT_TRUE(ligacao->portao.chegaram(1));

    portaoDaAtualizacao.fechar();
    std::atomic<bool> servido{false};
    auto resposta = std::async(std::launch::async,
                               [&] { return comandoAssinado(*porta, "atualizar", "3f8fad5b-d9cb-469f-a165-70867728950e"); });
    ASSERT_TRUE(portaoDaAtualizacao.chegaram(1));
    // Runs on its own thread because encerrar waits for the work under way, while the gates that
    // let this work finish are opened from here afterwards.
    auto fim = std::async(std::launch::async, [&] {
        m->encerrar();
        // Read right after encerrar returns: the command it waited for must have been carried out
        // by then.
        servido = atualizacoes == 1;
    });
    portaoDaAtualizacao.abrir();
    ligacao->portao.abrir();
    // A time limit, so that a shutdown that hangs is reported as a failure first.
    ASSERT_EQ(fim.wait_for(20s), std::future_status::ready);
    fim.get();
    EXPECT_TRUE(servido);
    // The listener closed before the command ended: its answer may be dropped.
    const auto texto = resposta.get();
    EXPECT_TRUE(texto.starts_with("200 ") || texto == "0 ") << texto;
    // A zero wait succeeds only if the cycle is already idle. The local pointer still reaches the
    // cycle, although the machine itself has let go of it.
    EXPECT_TRUE(ciclo->aguardar(0ms));

    // Nothing runs or answers any more, and nothing starts again.
    EXPECT_THROW(teste::ClienteTcp("127.0.0.1", *porta), std::runtime_error);
    // Remembered so that the calls below can be shown to start no further synchronisation.
    const int sincronizacoes = config->sincronizacoes;
    m->tique();
    m->subir();
    m->entrar();
    EXPECT_EQ(m->preparar(), "a máquina foi encerrada");
    EXPECT_EQ(config->sincronizacoes, sincronizacoes);
    // Still the one upload from before the shutdown; neither the beat nor subir added another.
    EXPECT_EQ(ligacao->subidas, 1);
    EXPECT_TRUE(ligacao->entradas.empty());
    EXPECT_EQ(m->ciclo(), nullptr);
    EXPECT_EQ(m->portaDaEscuta(), std::nullopt);
    try {
        m->executar(Comando{Acao::verificar, std::nullopt, std::nullopt}, {});
        ADD_FAILURE() << "a command ran after the shutdown";
    } catch (const ErroDoCiclo& e) {
        EXPECT_STREQ(e.what(), "a máquina foi encerrada");
    }
    m->encerrar();  // again: nothing to do
    resposta = {};
    EXPECT_TRUE(teste::fiosAte(antes));
}

TEST_F(Maquina_, AClosedListenerStaysClosedUntilThePartsAreDropped) {
    auto m = criar();
    escolher(configuracao());
    m->preparar();
    const auto porta = m->portaDaEscuta();
    ASSERT_TRUE(porta.has_value());
    m->fechar();
    m->preparar();
    // The port is still reported after fechar although nothing listens there, so portaDaEscuta
    // having a value does not mean that the listener is open. Preparing keeps the closed listener
    // and does not open another.
    EXPECT_EQ(m->portaDaEscuta(), porta);
    EXPECT_THROW(teste::ClienteTcp("127.0.0.1", *porta), std::runtime_error);
}

TEST_F(Maquina_, TheArchitectureJobRunsOnceAndCopiesTheDocumentIntoTheClone) {
    // Has to run before preparar and the job: the architecture command is refused when the project
    // has no clone.
    clonar();
    auto m = criar();
    escolher(configuracao());
    m->preparar();
    ASSERT_NE(m->ciclo(), nullptr);
    portaoDaArquitetura.fechar();
    EXPECT_EQ(m->executar(Comando{Acao::arquitetura, std::nullopt, std::nullopt}, {}),
              "arquitetura: lendo o repositório do projeto APP");
    // The command answers before the job is done. Waiting here makes sure the job is running when
    // the second one is tried.
    ASSERT_TRUE(portaoDaArquitetura.chegaram(1));
    try {
        m->arquitetura();
        ADD_FAILURE() << "a second job started";
    } catch (const ErroDoCiclo& e) {
        EXPECT_STREQ(e.what(), "arquitetura já em andamento");
    }
    portaoDaArquitetura.abrir();
    ASSERT_TRUE(m->aguardarTarefas(30s));
    // The job writes in its own worktree; finding the text here shows that it was copied into the
    // clone afterwards.
    EXPECT_EQ(teste::PastaTemporaria::ler(repositorios() / "APP" / "docs" / "ARQUITETURA.md"), "# Arquitetura\n");
    // The read-only worktree is the project's own.
    EXPECT_TRUE(fs::exists(repositorios() / ".worktrees" / "APP" / "arquitetura" / "README"));
    EXPECT_TRUE(ligacao->eventos.empty());  // success stays local

    // A failing fetch: the Portal hears the failure code through the link.
    fs::rename(tmp / "remoto.git", tmp / "sumiu.git");
    m->arquitetura();
    ASSERT_TRUE(m->aguardarTarefas(30s));
    ASSERT_EQ(ligacao->eventos.size(), 1u);
    EXPECT_EQ(ligacao->eventos[0].first, "falha");
    // The git failure matches none of the known fragments, so its code is "outro". The Portal gets
    // this code and the name of the job, not git's own text.
    EXPECT_EQ(ligacao->eventos[0].second, (json{{"motivo", "outro"}, {"mensagem", "arquitetura"}}));
}

TEST_F(Maquina_, TheArchitectureJobHasTheAnalystWriteTheDocumentWithTheInstalledPrompt) {
    clonar();
    // The folder is called "a" although the project key is APP, so the template is found without a
    // folder named after the project.
    tmp.escrever("projetos/a/prompts/arquitetura.md", "Descreva o repositório.");
    prompts = tmp / "projetos";
    turno = std::make_shared<teste::TurnoRoteirizado>(documento());
    // Switches the factory to the production job, so the document comes from the scripted
    // analyst's answer.
    arquitetarFalso = false;
    auto m = criar();
    escolher(configuracao());
    m->preparar();
    ASSERT_NE(m->ciclo(), nullptr);
    m->arquitetura();
    ASSERT_TRUE(m->aguardarTarefas(30s));
    // The analyst's text ends without a line break; the file must end with one.
    EXPECT_EQ(teste::PastaTemporaria::ler(repositorios() / "APP" / "docs" / "ARQUITETURA.md"), "# Visão\n\nUm serviço.\n");
    EXPECT_TRUE(ligacao->eventos.empty());
}

TEST(MaquinaIntervalo, ReadsTheConfiguredMinutes) {
    teste::PastaTemporaria tmp;
    // Whole numbers count as numbers, as text with an optional plus sign, or as 7.0. Fractions,
    // words, booleans, text with a leading space and values below 1 give the default of 5.
    // Anything above 1440, the minutes of a day, is cut to 1440, even the fourteen-digit text.
    struct Caso {
        json valor;
        std::int64_t minutos;
    } casos[] = {{10, 10},
                 {"10", 10},
                 {7.0, 7},
                 {"+7", 7},
                 {0, 5},
                 {-3, 5},
                 {2.5, 5},
                 {"dez", 5},
                 {true, 5},
                 {" 7", 5},
                 {1, 1},
                 {1441, 1440},
                 {"99999999999999", 1440}};
    auto criar = [&] {
        Composicao c{.relogio = std::make_shared<teste::RelogioDeTeste>(),
                     .rede = std::make_shared<RedeSemRede>(),
                     .cofre = std::make_shared<teste::CofreEmMemoria>(),
                     .fuso = Fuso::utc()};
        return Maquina::criar(c, {.montagem = MontagemDoApp::deInfo({{"EnderecoDoPortal", "https://p.exemplo"}}).value(),
                                  .nome = "m",
                                  .pasta = tmp.caminho(),
                                  .repositorios = tmp / "repositorios",
                                  .executar = std::make_shared<teste::TurnoRoteirizado>()});
    };
    // One machine serves all the cases, so the interval has to be read from the file on each call
    // and cannot be remembered from an earlier one.
    auto m = criar();
    EXPECT_EQ(m->intervaloMin(), 5);  // no file
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.valor.dump());
        ProjetoPortal::gravar(tmp.caminho() / ProjetoPortal::arquivo, {{"parametros", {{"ciclointervalomin", caso.valor}}}});
        EXPECT_EQ(m->intervaloMin(), caso.minutos);
    }
    // Here parametros is text and not an object; looking for a key inside it must give the default
    // and not an error.
    ProjetoPortal::gravar(tmp.caminho() / ProjetoPortal::arquivo, {{"parametros", "10"}});
    EXPECT_EQ(m->intervaloMin(), 5);
}

TEST(MaquinaMotivoDaFalha, FoldsTheTextAndTakesTheFirstFragment) {
    // Case and accents are ignored, so "NÃO ENCONTRADO" and "nao encontrado" match alike. The
    // order of the checks matters: "resposta sem bloco json do jira" also mentions jira, but the
    // missing JSON block is tested earlier and gives sem_json.
    struct Caso {
        const char* texto;
        const char* codigo;
    } casos[] = {
        {"claude terminou SEM TERMINAR", "tempo_limite"},
        {"Passou do TEMPO LIMITE", "tempo_limite"},
        {"resposta sem bloco json do jira", "sem_json"},
        {"JSON inválido na resposta", "json_invalido"},
        {"a resposta precisa ser um objeto", "json_invalido"},
        {"Programa NÃO ENCONTRADO", "ferramenta_ausente"},
        {"programa nao encontrado", "ferramenta_ausente"},
        {"falta o git embutido no app", "ferramenta_ausente"},
        {"o processo não abriu", "ferramenta_ausente"},
        {"o agente não devolveu nada", "saida_com_erro"},
        {"Jira respondeu 500", "erro_jira"},
        {"disco cheio", "outro"},
        {"", "outro"},
    };
    for (const auto& caso : casos) EXPECT_EQ(Maquina::motivoDaFalha(caso.texto), caso.codigo) << caso.texto;
}

class CopiaDaArquitetura : public ::testing::Test {
protected:
    CopiaDaArquitetura() {
        // The repository starts without a docs folder, so a plain copy also has to create it.
        fs::create_directories(repo);
        fonte = tmp.escrever("trabalho/docs/ARQUITETURA.md", "# novo\n");
    }
    teste::PastaTemporaria tmp;
    fs::path repo = tmp / "repo";
    fs::path fonte;
};

TEST_F(CopiaDaArquitetura, CopiesAndReplacesTheDocument) {
    Maquina::copiarArquitetura(fonte, repo);
    EXPECT_EQ(teste::PastaTemporaria::ler(repo / "docs" / "ARQUITETURA.md"), "# novo\n");
    tmp.escrever("trabalho/docs/ARQUITETURA.md", "# mais novo\n");
    // The second copy meets an existing target and must replace it, not fail or keep the old text.
    Maquina::copiarArquitetura(fonte, repo);
    EXPECT_EQ(teste::PastaTemporaria::ler(repo / "docs" / "ARQUITETURA.md"), "# mais novo\n");
}

TEST_F(CopiaDaArquitetura, TheDocumentWrittenInPlaceIsLeftUntouched) {
    const auto alvo = tmp.escrever("repo/docs/ARQUITETURA.md", "# no lugar\n");
    const auto antes = fs::last_write_time(alvo);
    // The extra "." makes source and target differ as text while naming the same file, so
    // comparing the path strings would not be enough. The unchanged write time shows that the file
    // was not rewritten with its own content.
    Maquina::copiarArquitetura(repo / "." / "docs" / "ARQUITETURA.md", repo);
    EXPECT_EQ(teste::PastaTemporaria::ler(alvo), "# no lugar\n");
    EXPECT_EQ(fs::last_write_time(alvo), antes);
}

TEST_F(CopiaDaArquitetura, RefusesADocsFolderThatLeadsOutsideTheRepository) {
    fs::create_directories(tmp / "fora");
    // The folder itself is the link, so a write to docs/ARQUITETURA.md would land in the outside
    // folder.
    fs::create_directory_symlink(tmp / "fora", repo / "docs");
    try {
        Maquina::copiarArquitetura(fonte, repo);
        ADD_FAILURE() << "copied through the link";
    } catch (const ErroDoCiclo& e) {
        EXPECT_STREQ(e.what(), "a pasta docs aponta para fora do repositório");
    }
    // The refusal must come before anything is written, not after a partial copy.
    EXPECT_TRUE(fs::is_empty(tmp / "fora"));

    // A link that stays inside the repository is fine.
    fs::remove(repo / "docs");
    fs::create_directories(repo / "documentacao");
    // The relative target is resolved from the folder that holds the link, so docs leads to
    // repo/documentacao and stays inside.
    fs::create_directory_symlink("documentacao", repo / "docs");
    Maquina::copiarArquitetura(fonte, repo);
    EXPECT_EQ(teste::PastaTemporaria::ler(repo / "documentacao" / "ARQUITETURA.md"), "# novo\n");
}

TEST_F(CopiaDaArquitetura, AFileLinkAtTheTargetIsReplacedNotFollowed) {
    const auto segredo = tmp.escrever("fora/segredo", "intacto");
    fs::create_directories(repo / "docs");
    // Opening this path for writing would follow the link and overwrite the outside file. The copy
    // must put a regular file in the link's place, so both the outside content and the type of the
    // target are checked.
    fs::create_symlink(segredo, repo / "docs" / "ARQUITETURA.md");
    Maquina::copiarArquitetura(fonte, repo);
    EXPECT_EQ(teste::PastaTemporaria::ler(segredo), "intacto");
    EXPECT_FALSE(fs::is_symlink(repo / "docs" / "ARQUITETURA.md"));
    EXPECT_EQ(teste::PastaTemporaria::ler(repo / "docs" / "ARQUITETURA.md"), "# novo\n");
}

}  // namespace
}  // namespace zentrivo

#include "Nucleo/Assistente/Assistente.hpp"

#include "Apoio/BancadaDoCiclo.hpp"
#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/MicrosoftFalsa.hpp"
#include "Apoio/Parada.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/PortalFalso.hpp"
#include "Apoio/Portao.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Apoio/Repositorios.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Portal/ErroDoPortal.hpp"
#include "Nucleo/Portal/ApiDoPortal.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/ItensDoCofre.hpp"
#include "Nucleo/Teams/ErroDoTeams.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using teste::PortalFalso;
using teste::RespostaFalsa;

const std::string rotaDaConfiguracao = "/api/integracoes/v1/projetos/ABC/configuracao";

// The Portal's configuration of a project: Jira, the repository (when `clone` is given), the
// repository secret (when `comSegredo`) and Teams (when `teams`).
json documento(std::optional<std::string> clone = teste::Repositorios::endereco, bool comSegredo = true, json remoto = "origin",
               bool teams = false) {
    json segredos = {{{"id", "s-jira"},
                      {"provedor", "jira"},
                      {"finalidadeconexao", "rastreador"},
                      {"conexaoid", "7"},
                      {"finalidade", "tokenapi"}}};
    if (comSegredo)
        segredos.push_back({{"id", "s-bb"}, {"provedor", "bitbucket"}, {"finalidadeconexao", "repositorio"}, {"conta", "ana"}});
    json d = {{"versaoformato", 1},
              {"maquina", {{"id", "m1"}}},
              {"rastreador",
               {{"conexao", {{"id", 7}, {"urlbase", "https://exemplo.atlassian.net"}}},
                {"chaveexterna", "ABC"},
                {"status", {{{"etapa", "fila"}, {"nomestatus", "A fazer"}}}}}},
              {"segredos", segredos}};
    if (clone) d["repositorios"] = {{{"urlclone", *clone}, {"remoto", remoto}, {"branchbase", "main"}}};
    if (teams) {
        d["canais"] = {{{"finalidade", "agentes"},
                        {"nome", "Agentes ABC"},
                        {"idexterno", "chat-agentes"},
                        {"conexao", {{"organizacao", teste::MicrosoftFalsa::tenant}}}},
                       {{"finalidade", "fila"}, {"nome", "Fila ABC"}, {"idexterno", "chat-fila"}}};
    }
    return d;
}

std::optional<std::string> fraseDoPortal(const std::function<void()>& chamada) {
    try {
        chamada();
    } catch (const ErroDoPortal& e) {
        EXPECT_EQ(e.codigo(), std::nullopt);
        return e.mensagem();
    }
    return std::nullopt;
}

// A paired machine on the fake Portal with a real repository remote behind the cloud address,
// the real git and credential helper, and a temporary home for the agent tools.
struct BancadaDoAssistente {
    BancadaDoAssistente() {
        fs::create_directories(home);
        historico = std::make_shared<Historico>(tmp / "historico.sqlite", fuso);
        sessao = std::make_shared<Sessao>(portal.endereco(), PortalFalso::dispositivo, dados, "1.4.2", std::nullopt, cofre,
                                          historico, portal.rede(), relogio, [] { return std::string("host-teste"); });
        estado = std::make_shared<EstadoDoCiclo>(dados);
        // The SSH form of the cloud address reaches the same remote.
        repos.git(repos.tmp.caminho(), {"config", "--file", (repos.tmp / "gitconfig").string(), "--add",
                                        "url." + repos.remoto.string() + ".insteadOf", "git@bitbucket.org:equipe/app.git"});
        parear();
        portal.configuracao(documento(), "\"e1\"");
        portal.segredo("s-jira", {{"valor", "token-jira"}});
        portal.segredo("s-bb", {{"valor", "senha-bb"}});
    }

    void parear() {
        cofre->guardar("velquora-portal", portal.credencial());
        json escopos = json::array();
        for (auto escopo : ApiDoPortal::escopos) escopos.push_back(escopo);
        historico->meta(
            "portal_pareamento",
            json{{"escopos", escopos}, {"maquina", PortalFalso::dispositivo}, {"token", ApiDoPortal::marca(portal.credencial())}}
                .dump());
    }

    AjustesDoAssistente ajustes() {
        return AjustesDoAssistente{
            .sessao = sessao,
            .portal = portal.endereco(),
            .maquina = PortalFalso::dispositivo,
            .pasta = dados,
            .repositorios = repositorios,
            .cofre = cofre,
            .historico = historico,
            .rede = portal.rede(),
            .relogio = relogio,
            .fuso = fuso,
            .estado = estado,
            .ciclo = nullptr,
            .ambiente = AmbienteDosAgentes{.auxiliares = ZENTRIVO_LIBEXEC_DIR, .home = home, .programaDoGit = "/usr/bin/git"},
            .origem = repos.ambiente,
            .clientIdDoTeams = teste::MicrosoftFalsa::clientId,
            .teams = microsoft.ajustes(),
            .consultar = nullptr,
            .instalacao = nullptr,
            .parar = {},
        };
    }
    std::shared_ptr<Assistente> assistente() { return std::make_shared<Assistente>(ajustes()); }
    std::shared_ptr<Assistente> assistente(const std::function<void(AjustesDoAssistente&)>& mudar) {
        auto a = ajustes();
        mudar(a);
        return std::make_shared<Assistente>(std::move(a));
    }

    std::vector<teste::PedidoRecebido> pedidos() { return portal.servidor().pedidos(); }
    std::string origemDoClone(const std::string& chave = "ABC") {
        return repos.git(repositorios / chave, {"config", "remote.origin.url"});
    }
    bool temArquivo() { return fs::exists(dados / ProjetoPortal::arquivo); }

    teste::PortalFalso portal;
    teste::MicrosoftFalsa microsoft;
    teste::Repositorios repos;
    teste::PastaTemporaria tmp;
    fs::path dados = tmp / "dados";
    fs::path repositorios = dados / "repositorios";
    fs::path home = tmp / "home";
    Fuso fuso = *Fuso::deIdentificador("America/Sao_Paulo");
    std::shared_ptr<teste::CofreEmMemoria> cofre = std::make_shared<teste::CofreEmMemoria>();
    std::shared_ptr<teste::RelogioDeTeste> relogio = std::make_shared<teste::RelogioDeTeste>();
    std::shared_ptr<Historico> historico;
    std::shared_ptr<Sessao> sessao;
    std::shared_ptr<EstadoDoCiclo> estado;
};

// --- Import ---

TEST(AssistenteImportar, KeysAreTrimmedOfSpacesAndTabsAndMustBeOneToFortySafeCharacters) {
    const std::string quarenta(40, 'A');
    struct Caso {
        std::string dada;
        std::optional<std::string> importada;  // none: refused as "projeto inválido"
    };
    const std::vector<Caso> casos{
        {"  ABC\t", "ABC"},     {quarenta, quarenta}, {"ABC\n", std::nullopt}, {quarenta + "A", std::nullopt},
        {"AB.C", std::nullopt}, {"", std::nullopt},   {" \t ", std::nullopt},  {"AB C", std::nullopt},
        {"ÁBC", std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.dada);
        BancadaDoAssistente t;
        t.portal.configuracao(documento(std::nullopt), "\"e1\"");
        auto a = t.assistente();
        std::string resposta;
        const auto recusa = fraseDoPortal([&] { resposta = a->importar(c.dada, {}); });
        if (c.importada) {
            EXPECT_EQ(recusa, std::nullopt);
            EXPECT_EQ(resposta, "Projeto " + *c.importada + " importado do Portal.");
            EXPECT_EQ(a->projetoAtual(), c.importada);
        } else {
            EXPECT_EQ(recusa, "projeto inválido");
            EXPECT_TRUE(t.pedidos().empty());
        }
    }
}

TEST(AssistenteImportar, RefusalsBeforeTheSynchronisationChangeNothing) {
    BancadaDoAssistente t;
    auto a = t.assistente();
    ProjetoPortal::gravar(t.dados / ProjetoPortal::arquivo, {{"projeto", "ABC"}});
    for (const char* outra : {"abc", "XYZ"}) {
        EXPECT_EQ(fraseDoPortal([&] { a->importar(outra, {}); }), "esta máquina já atende o projeto ABC");
    }
    EXPECT_TRUE(t.pedidos().empty());
    EXPECT_EQ(a->projetoAtual(), "ABC");

    BancadaDoAssistente semPar;
    semPar.historico->meta("portal_pareamento", "{}");
    EXPECT_EQ(fraseDoPortal([&] { semPar.assistente()->importar("ABC", {}); }),
              "a ligação desta máquina (estacao-teste) com a sua conta ainda não foi conferida no Portal. Entre pelo "
              "Portal e importe de novo.");

    BancadaDoAssistente http;
    auto semHttps = http.assistente([](AjustesDoAssistente& a) { a.portal = "http://127.0.0.1:1"; });
    EXPECT_EQ(fraseDoPortal([&] { semHttps->importar("ABC", {}); }), "o endereço do Portal precisa começar com https://");
    for (auto* b : {&semPar, &http}) {
        EXPECT_FALSE(b->temArquivo());
        EXPECT_TRUE(b->pedidos().empty());
    }
}

TEST(AssistenteImportar, AFailedFirstSynchronisationLeavesNothingAndAFailedReimportKeepsWhatWasThere) {
    BancadaDoAssistente t;
    t.portal.configuracao(documento(std::nullopt), "\"e1\"");
    auto a = t.assistente();
    t.portal.roteiro("GET", "/api/integracoes/v1/segredos/s-bb", {RespostaFalsa::json(500, R"({"message":"falhou"})")});
    const auto primeira = fraseDoPortal([&] { a->importar("ABC", {}); });
    ASSERT_TRUE(primeira.has_value());
    EXPECT_FALSE(t.temArquivo());
    EXPECT_EQ(t.cofre->obter(ItensDoCofre::portalJira), std::nullopt);
    EXPECT_EQ(t.cofre->obter(ItensDoCofre::portalBitbucket), std::nullopt);

    EXPECT_EQ(a->importar("ABC", {}), "Projeto ABC importado do Portal.");
    const auto jira = t.cofre->obter(ItensDoCofre::portalJira);
    ASSERT_TRUE(jira.has_value());
    t.portal.roteiro("GET", rotaDaConfiguracao, {RespostaFalsa::json(500, R"({"message":"falhou"})")});
    EXPECT_TRUE(fraseDoPortal([&] { a->importar("ABC", {}); }).has_value());
    EXPECT_TRUE(t.temArquivo());
    EXPECT_EQ(t.cofre->obter(ItensDoCofre::portalJira), jira);
    EXPECT_EQ(a->projetoAtual(), "ABC");
}

TEST(AssistenteImportar, ClonesOverHttpsWithACredentialAndOverTheSshFormWithout) {
    for (bool comSegredo : {true, false}) {
        SCOPED_TRACE(comSegredo);
        BancadaDoAssistente t;
        t.portal.configuracao(documento(teste::Repositorios::endereco, comSegredo), "\"e1\"");
        auto a = t.assistente();
        EXPECT_FALSE(a->clonado());
        const auto pasta = t.repositorios / "ABC";
        EXPECT_EQ(a->importar("ABC", {}), "Projeto ABC importado do Portal e repositório clonado em " + pasta.string() + ".");
        EXPECT_TRUE(a->clonado());
        EXPECT_EQ(t.origemDoClone(), comSegredo ? "https://bitbucket.org/equipe/app.git" : "git@bitbucket.org:equipe/app.git");
        EXPECT_EQ(t.repos.git(pasta, {"rev-parse", "HEAD"}), t.repos.noRemoto("main"));

        // Imported again with the clone in place: the same project, no git at all.
        auto semGit = t.assistente([](AjustesDoAssistente& s) { s.ambiente.programaDoGit = "/nao/existe/git"; });
        EXPECT_EQ(semGit->importar("ABC", {}), "Projeto ABC importado do Portal.");
    }
}

TEST(AssistenteImportar, WithoutGitTheConfigurationStaysAndAFailedCloneIsTriedAgain) {
    BancadaDoAssistente t;
    auto semGit = t.assistente([](AjustesDoAssistente& s) { s.ambiente.programaDoGit = "/nao/existe/git"; });
    EXPECT_EQ(fraseDoPortal([&] { semGit->importar("ABC", {}); }),
              "configuração importada, mas falta o git embutido no app para clonar o repositório");
    EXPECT_EQ(semGit->projetoAtual(), "ABC");
    EXPECT_FALSE(semGit->clonado());

    // The remote is missing: git's own sentence, nothing left, and the next import clones.
    fs::rename(t.repos.remoto, t.tmp / "guardado.git");
    auto a = t.assistente();
    const auto falha = fraseDoPortal([&] { a->importar("ABC", {}); });
    ASSERT_TRUE(falha.has_value());
    EXPECT_TRUE(falha->starts_with("configuração importada, mas o repositório não foi clonado: git clone")) << *falha;
    EXPECT_FALSE(a->clonado());
    EXPECT_FALSE(fs::exists(t.repositorios / "ABC"));
    fs::rename(t.tmp / "guardado.git", t.repos.remoto);
    EXPECT_NE(a->importar("ABC", {}).find("importado do Portal e repositório clonado em"), std::string::npos);
    EXPECT_TRUE(a->clonado());
}

TEST(AssistenteImportar, AKilledCloneLeavesNoRepositoryAndTheNextImportClones) {
    BancadaDoAssistente t;
    teste::AvisoDoFilho aviso(t.tmp / "aviso");
    // Real git clones, then the process hangs before it could report success.
    auto roteiro = t.tmp.escrever("roteiro", "avisar " + aviso.caminho().string() + "\nesperar\n");
    auto lento = teste::escreverPrograma(t.tmp, "lento/git",
                                         "#!/bin/sh\n/usr/bin/git \"$@\" || exit $?\nexec '" +
                                             std::string(ZENTRIVO_AGENTE_FALSO) + "' --roteiro '" + roteiro.string() + "'\n");
    auto a = t.assistente([&](AjustesDoAssistente& s) { s.ambiente.programaDoGit = lento; });
    std::string frase;
    auto r = teste::pararQuandoAvisar(
        aviso, [&](std::stop_token parar) { frase = fraseDoPortal([&] { a->importar("ABC", std::move(parar)); }).value_or(""); },
        30s);
    ASSERT_TRUE(r.grupo);
    EXPECT_TRUE(r.aTempo);
    EXPECT_TRUE(frase.starts_with("configuração importada, mas o repositório não foi clonado: ")) << frase;
    EXPECT_TRUE(frase.ends_with("interrompido")) << frase;
    EXPECT_FALSE(a->clonado());
    EXPECT_EQ(a->projetoAtual(), "ABC");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.repositorios), fs::directory_iterator()), 0);

    auto b = t.assistente();
    EXPECT_NE(b->importar("ABC", {}).find("repositório clonado em"), std::string::npos);
    EXPECT_TRUE(b->clonado());
}

TEST(AssistenteImportar, AddressesAndNamesGitWouldMisreadAreRefusedWithoutRunningGit) {
    struct Caso {
        std::string clone;
        json remoto;
        std::string motivo;
    };
    const std::vector<Caso> casos{
        {"--upload-pack=touch /tmp/x", "origin", "Endereço do repositório inválido: --upload-pack=touch /tmp/x"},
        {"ext::sh -c touch% /tmp/x", "origin", "Endereço do repositório inválido: ext::sh -c touch% /tmp/x"},
        {"http://ana:s3nh@bitbucket.org/equipe/app.git", "origin",
         "Endereço do repositório inválido: http://bitbucket.org/equipe/app.git"},
        {teste::Repositorios::endereco, "-x", "Remoto do git inválido: -x"},
        {teste::Repositorios::endereco, "", "Remoto do git inválido: "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.clone + " " + c.remoto.dump());
        BancadaDoAssistente t;
        t.portal.configuracao(documento(c.clone, true, c.remoto), "\"e1\"");
        const auto marca = t.tmp / "git-rodou";
        auto git = teste::escreverPrograma(t.tmp, "marca/git", "#!/bin/sh\n: > '" + marca.string() + "'\nexit 1\n");
        auto a = t.assistente([&](AjustesDoAssistente& s) { s.ambiente.programaDoGit = git; });
        EXPECT_EQ(fraseDoPortal([&] { a->importar("ABC", {}); }),
                  "configuração importada, mas o repositório não foi clonado: " + c.motivo);
        EXPECT_FALSE(fs::exists(marca));
        EXPECT_FALSE(fs::exists(t.repositorios));
        EXPECT_EQ(a->projetoAtual(), "ABC");
    }
}

// --- Tools ---

struct Ferramentas : BancadaDoAssistente {
    // The fake agent program as `nome` in the tool folder `pasta` of the home, playing `roteiro`.
    void ferramenta(const std::string& pasta, const std::string& nome, const std::string& roteiro) {
        fs::create_directories(home / pasta);
        fs::create_symlink(ZENTRIVO_AGENTE_FALSO, home / pasta / nome);
        std::ofstream(home / ("roteiro-" + nome)) << roteiro;
    }
    json registro(const std::string& nome) {
        const auto texto = teste::PastaTemporaria::ler(tmp / ("registro-" + nome));
        return json::parse(texto);
    }
};

TEST(AssistenteFerramentas, ChecksEachToolsLoginWithItsOwnCommandInTheTemporaryFolderWithPathAndHomeAlone) {
    Ferramentas t;
    t.ferramenta(".local/bin", "claude", "registrar " + (t.tmp / "registro-claude").string() + "\nsair 0\n");
    t.ferramenta(".local/bin", "codex", "registrar " + (t.tmp / "registro-codex").string() + "\nsair 1\n");
    t.ferramenta(".grok/bin", "grok", "registrar " + (t.tmp / "registro-grok").string() + "\n");
    auto a = t.assistente();
    const std::map<Ferramenta, FerramentaLocal> esperado{
        {Ferramenta::claude, {true, true}}, {Ferramenta::grok, {true, std::nullopt}}, {Ferramenta::codex, {true, false}}};
    EXPECT_EQ(a->ferramentas({}), esperado);
    EXPECT_FALSE(fs::exists(t.tmp / "registro-grok"));

    const auto path = *t.ajustes().ambiente.path();
    for (const auto& [nome, args] : {std::pair{"claude", json{"auth", "status"}}, std::pair{"codex", json{"login", "status"}}}) {
        const auto r = t.registro(nome);
        EXPECT_EQ(r.at("argumentos"), args) << nome;
        EXPECT_EQ(fs::path(r.at("pasta").get<std::string>()), fs::canonical(Arquivos::pastaTemporaria())) << nome;
        EXPECT_EQ(r.at("ambiente"), (json{{"HOME", t.home.string()}, {"PATH", path}})) << nome;
    }

    // Nothing installed: no check at all.
    Ferramentas vazio;
    const std::map<Ferramenta, FerramentaLocal> nada{{Ferramenta::claude, {false, std::nullopt}},
                                                     {Ferramenta::grok, {false, std::nullopt}},
                                                     {Ferramenta::codex, {false, std::nullopt}}};
    EXPECT_EQ(vazio.assistente()->ferramentas({}), nada);
}

TEST(AssistenteFerramentas, ACheckPastItsLimitIsKilledAndCountsAsNotSignedIn) {
    Ferramentas t;
    t.ferramenta(".local/bin", "claude", "esperar\n");
    const auto programa = t.home / ".local/bin/claude";
    EXPECT_EQ(Assistente::consultaComPrazo(programa, {}, {{"HOME", t.home.string()}}, {}, 300ms), -1);
    auto a = t.assistente([](AjustesDoAssistente& s) {
        s.consultar = [](const auto& p, const auto& args, const auto& e, std::stop_token parar) {
            return Assistente::consultaComPrazo(p, args, e, std::move(parar), 300ms);
        };
    });
    EXPECT_EQ(a->ferramentas({}).at(Ferramenta::claude), (FerramentaLocal{true, false}));
}

TEST(AssistenteFerramentas, ASurveyAskedWhileOneRunsSharesItsResultAndChecksNeverOverlap) {
    Ferramentas t;
    t.ferramenta(".local/bin", "claude", "");
    t.ferramenta(".local/bin", "codex", "");
    teste::Portao portao;
    std::atomic<int> chamadas{0}, dentro{0}, maximo{0};
    auto a = t.assistente([&](AjustesDoAssistente& s) {
        s.consultar = [&](const auto&, const auto&, const auto&, std::stop_token) {
            ++chamadas;
            maximo = std::max(maximo.load(), ++dentro);
            portao.passar();
            --dentro;
            return 0;
        };
    });
    Registro::Captura captura;
    auto primeiro = std::async(std::launch::async, [&] { return a->ferramentas({}); });
    ASSERT_TRUE(portao.chegaram(1));
    auto segundo = std::async(std::launch::async, [&] { return a->ferramentas({}); });
    const auto prazo = std::chrono::steady_clock::now() + 20s;
    while (!captura.contem("levantamento em curso") && std::chrono::steady_clock::now() < prazo) std::this_thread::yield();
    ASSERT_TRUE(captura.contem("levantamento em curso"));
    portao.abrir();
    const auto r1 = primeiro.get();
    EXPECT_EQ(segundo.get(), r1);
    EXPECT_EQ(r1.at(Ferramenta::claude), (FerramentaLocal{true, true}));
    EXPECT_EQ(chamadas.load(), 2);
    EXPECT_EQ(maximo.load(), 1);
}

// --- Microsoft ---

TEST(AssistenteMicrosoft, WithoutTeamsNothingIsAskedAndBothSignInStepsRefuse) {
    BancadaDoAssistente t;
    t.portal.configuracao(documento(std::nullopt), "\"e1\"");
    auto a = t.assistente();
    for (bool importado : {false, true}) {
        if (importado) a->importar("ABC", {});
        EXPECT_FALSE(a->temTeams());
        EXPECT_TRUE(a->verificar({}).empty());
        const ErroDoTeams esperado("o projeto importado não tem Teams no Portal", false);
        try {
            a->pedirCodigoDaMicrosoft({});
            ADD_FAILURE() << "sem erro";
        } catch (const ErroDoTeams& e) {
            EXPECT_EQ(e, esperado);
        }
        try {
            a->aguardarMicrosoft(CodigoDeLogin{}, {});
            ADD_FAILURE() << "sem erro";
        } catch (const ErroDoTeams& e) {
            EXPECT_EQ(e, esperado);
        }
    }
}

TEST(AssistenteMicrosoft, DeviceCodeSignInStoresTheLoginAndAReimportWithoutTeamsDropsIt) {
    BancadaDoAssistente t;
    t.portal.configuracao(documento(std::nullopt, true, "origin", true), "\"e1\"");
    t.microsoft.chat("chat-agentes", "Agentes ABC");
    t.microsoft.chat("chat-fila", "Fila ABC");
    auto a = t.assistente();
    a->importar("ABC", {});
    EXPECT_TRUE(a->temTeams());
    EXPECT_FALSE(a->microsoftConectada());

    const auto codigo = a->pedirCodigoDaMicrosoft({});
    EXPECT_EQ(codigo.codigoDaPessoa, teste::MicrosoftFalsa::codigoDaPessoa);
    t.microsoft.polls({"authorization_pending", "ok"});
    a->aguardarMicrosoft(codigo, {});
    EXPECT_TRUE(a->microsoftConectada());
    const auto linhas = a->verificar({});
    ASSERT_FALSE(linhas.empty());
    EXPECT_EQ(linhas.front().nome, "Teams");
    EXPECT_TRUE(linhas.front().ok) << linhas.front().texto;

    t.portal.configuracao(documento(std::nullopt), "\"e2\"");
    a->importar("ABC", {});
    EXPECT_FALSE(a->temTeams());
    EXPECT_TRUE(a->verificar({}).empty());
}

// --- Agent counts ---

TEST(AssistenteAgentes, SavedThroughTheCycleWhenOneRunsElseIntoTheStateFileAtMost32) {
    BancadaDoAssistente t;
    auto a = t.assistente();
    EXPECT_EQ(a->agentes(), EstadoDoCiclo::padrao);
    a->concluir({.grok = 0, .claude = 40, .codex = 2});
    const AgentesConfig gravados{.grok = 0, .claude = 32, .codex = 2};
    EXPECT_EQ(a->agentes(), gravados);
    EXPECT_EQ(EstadoDoCiclo(t.dados).agentes(), gravados);

    teste::BancadaDoCiclo bancada;
    const auto ciclo = bancada.ciclo();
    auto comCiclo = t.assistente([&](AjustesDoAssistente& s) {
        s.estado = bancada.estado;
        s.ciclo = ciclo;
    });
    comCiclo->concluir({.grok = 1, .claude = 0, .codex = 0});
    EXPECT_EQ(bancada.estado->agentes(), (AgentesConfig{.grok = 1, .claude = 0, .codex = 0}));
    const auto eventos = bancada.eventos("agentes");
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_EQ(eventos.front().second.at("por"), "assistente");
}

}  // namespace
}  // namespace zentrivo

#include "Apoio/Filho.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Esteira.hpp"
#include "Nucleo/Ciclo/EsteiraNoPortal.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::nullopt;

// --- Loose values ---

TEST(Esteira, ReadsLooseValuesAsTextOrNothing) {
    struct Caso {
        std::optional<json> valor;  // none: the key is missing
        std::optional<std::string> esperado;
    } casos[] = {
        {nullopt, nullopt},
        {json(nullptr), nullopt},
        {json(0), nullopt},
        {json(0.0), nullopt},
        {json(false), nullopt},
        {json::array(), nullopt},
        {json::object(), nullopt},
        {json(""), nullopt},
        {json("  texto com margens \n"), "  texto com margens \n"},
        {json("   "), "   "},
        {json(42), "42"},
        {json(-7), "-7"},
        {json(true), "true"},
        {json::array({"a", 1}), "[\"a\",1]"},
        {json{{"b", "x/y"}}, "{\"b\":\"x/y\"}"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.valor ? caso.valor->dump() : "missing");
        EXPECT_EQ(Esteira::texto(caso.valor ? &*caso.valor : nullptr), caso.esperado);
    }
}

// --- The architecture document ---

// A real repository with a linked worktree, as the machine's read folder is.
class Worktree : public ::testing::Test {
protected:
    void SetUp() override {
        tmp.escrever("gitconfig", "[user]\n\tname = Teste\n\temail = teste@example.com\n[init]\n\tdefaultBranch = main\n");
        fs::create_directories(tmp / "home");
        git(tmp.caminho(), {"init", "-q", (tmp / "repo").string()});
        tmp.escrever("repo/README.md", "leia-me\n");
        git(tmp / "repo", {"add", "README.md"});
        git(tmp / "repo", {"commit", "-q", "-m", "inicio"});
        git(tmp / "repo", {"worktree", "add", "-q", "--detach", (tmp / "leitura").string(), "main"});
        pasta = tmp / "leitura";
    }

    void git(const fs::path& onde, std::vector<std::string> args) const {
        args.insert(args.begin(), "/usr/bin/git");
        const auto r = teste::rodarFilho(args,
                                         {{"HOME", (tmp / "home").string()},
                                          {"PATH", "/usr/bin:/bin"},
                                          {"GIT_CONFIG_GLOBAL", (tmp / "gitconfig").string()},
                                          {"GIT_CONFIG_NOSYSTEM", "1"}},
                                         "", onde.string());
        ASSERT_EQ(r.status, 0) << r.erro;
    }

    teste::PastaTemporaria tmp;
    fs::path pasta;
};

TEST_F(Worktree, WritesTheDocumentWithOneFinalLineFeedAndReplacesAnEarlierOne) {
    const fs::path escrito = Esteira::gravarArquitetura(pasta, "# Arquitetura\n\nPrimeira versão.");
    EXPECT_EQ(escrito, pasta / "docs" / "ARQUITETURA.md");
    EXPECT_EQ(teste::PastaTemporaria::ler(escrito), "# Arquitetura\n\nPrimeira versão.\n");

    Esteira::gravarArquitetura(pasta, "# Arquitetura\n\nSegunda versão.");
    EXPECT_EQ(teste::PastaTemporaria::ler(escrito), "# Arquitetura\n\nSegunda versão.\n");
    // Nothing but the document is left in "docs" (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta / "docs"), fs::directory_iterator()), 1);
}

TEST_F(Worktree, RefusesADocsFolderThatLeadsOutsideTheRepository) {
    const fs::path fora = tmp / "fora";
    fs::create_directories(fora);
    fs::create_directory_symlink(fora, pasta / "docs");
    try {
        Esteira::gravarArquitetura(pasta, "# Arquitetura");
        ADD_FAILURE() << "the write went through";
    } catch (const ErroDoCiclo& e) {
        EXPECT_STREQ(e.what(), "a pasta docs aponta para fora do repositório");
    }
    EXPECT_TRUE(fs::is_empty(fora));

    // A link that stays inside the repository is followed.
    fs::remove(pasta / "docs");
    fs::create_directories(pasta / "documentacao");
    fs::create_directory_symlink("documentacao", pasta / "docs");
    Esteira::gravarArquitetura(pasta, "# Arquitetura");
    EXPECT_EQ(teste::PastaTemporaria::ler(pasta / "documentacao" / "ARQUITETURA.md"), "# Arquitetura\n");
}

TEST_F(Worktree, ADocumentFileThatIsALinkIsReplacedNotFollowed) {
    const fs::path alvo = tmp.escrever("fora/alvo.md", "intocado\n");
    fs::create_directories(pasta / "docs");
    fs::create_symlink(alvo, pasta / "docs" / "ARQUITETURA.md");
    Esteira::gravarArquitetura(pasta, "# Arquitetura");
    EXPECT_EQ(teste::PastaTemporaria::ler(alvo), "intocado\n");
    EXPECT_FALSE(fs::is_symlink(pasta / "docs" / "ARQUITETURA.md"));
    EXPECT_EQ(teste::PastaTemporaria::ler(pasta / "docs" / "ARQUITETURA.md"), "# Arquitetura\n");
}

// --- The Portal side, pure parts ---

TEST(EsteiraNoPortal, CutsWholeCharactersWithinBothLimits) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 code units, four bytes
    const std::string familia = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // one character, five units
    struct Caso {
        std::string texto;
        std::size_t unidades;
        std::optional<std::size_t> bytes;
        std::string esperado;
    } casos[] = {
        {"ab" + emoji + "c", 3, nullopt, "ab"},
        {"ab" + emoji + "c", 4, nullopt, "ab" + emoji},
        {"  \n\t ", 10, nullopt, ""},
        {"  abc  def  ", 5, nullopt, "abc"},  // cut after the blank, trimmed again
        {"  abc  ", 300, nullopt, "abc"},
        {"a" + familia + "b", 5, nullopt, "a"},
        {"a" + familia + "b", 6, nullopt, "a" + familia},
        {"é" "é" "é", 10, 5, "é" "é"},  // two bytes each
        {"abc", 0, nullopt, ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.texto);
        EXPECT_EQ(EsteiraNoPortal::cortar(caso.texto, caso.unidades, caso.bytes), caso.esperado);
    }
}

TEST(EsteiraNoPortal, TheBodyOfAStoppedCard) {
    struct Caso {
        Esteira::Resultado resultado;
        json esperado;
    } casos[] = {
        {{.chave = "APP-1", .situacao = "parada", .etapa = "avaliar", .motivo = "  vago demais / sem dados "},
         {{"situacao", "parada"}, {"etapa", "avaliar"}, {"motivo", "vago demais / sem dados"}}},
        {{.chave = "APP-1", .situacao = "parada"}, {{"situacao", "parada"}, {"etapa", ""}, {"motivo", "sem motivo"}}},
        {{.chave = "APP-1", .situacao = "parada", .etapa = "analisar", .motivo = std::string(350, 'x')},
         {{"situacao", "parada"}, {"etapa", "analisar"}, {"motivo", std::string(300, 'x')}}},
        // Any other situation is sent as stopped.
        {{.chave = "APP-1", .situacao = "pronta", .etapa = "aprovar", .motivo = "?", .historia = "h"},
         {{"situacao", "parada"}, {"etapa", "aprovar"}, {"motivo", "?"}}},
    };
    for (const Caso& caso : casos) {
        const std::string corpo = EsteiraNoPortal::corpo(caso.resultado);
        EXPECT_EQ(corpo, Json::escrever(caso.esperado, Json::Barras::simples));
    }
    // Sorted keys, plain slashes.
    EXPECT_EQ(EsteiraNoPortal::corpo({.chave = "APP-1", .situacao = "parada", .etapa = "avaliar", .motivo = "a/b"}),
              R"({"etapa":"avaliar","motivo":"a/b","situacao":"parada"})");
}

TEST(EsteiraNoPortal, TheBodyOfAReadyStoryStaysWithinItsLimits) {
    const auto ler = [](const Esteira::Resultado& r) { return json::parse(EsteiraNoPortal::corpo(r)); };

    auto corpo = ler({.chave = "APP-1", .situacao = "pronta_para_aprovar", .historia = "  # História\n", .parecer = nullopt});
    EXPECT_EQ(corpo, (json{{"situacao", "pronta_para_aprovar"}, {"historia", "# História"}}));

    corpo = ler({.chave = "APP-1", .situacao = "pronta_para_aprovar", .historia = std::string(30000, 'h'),
                 .parecer = std::string(5000, 'p')});
    EXPECT_EQ(corpo["historia"], std::string(28000, 'h'));
    EXPECT_EQ(corpo["parecer"], std::string(4000, 'p'));

    // 28000 three-byte characters do not fit in 65536 bytes: the story shrinks until they do.
    std::string longa;
    for (int i = 0; i < 30000; ++i) longa += "\xE2\x82\xAC";  // "€"
    const std::string escrito =
        EsteiraNoPortal::corpo({.chave = "APP-1", .situacao = "pronta_para_aprovar", .historia = longa, .parecer = "ok"});
    EXPECT_LE(escrito.size(), EsteiraNoPortal::limiteDoCorpo);
    EXPECT_GT(escrito.size(), EsteiraNoPortal::limiteDoCorpo - 100);
    corpo = json::parse(escrito);
    const std::string historia = corpo["historia"];
    EXPECT_EQ(historia.size() % 3, 0u);  // whole characters only
    EXPECT_EQ(longa.compare(0, historia.size(), historia), 0);
    EXPECT_EQ(corpo["parecer"], "ok");

    // Escaped characters count as written.
    const std::string controles(20000, '\x01');
    EXPECT_LE(EsteiraNoPortal::corpo({.chave = "APP-1", .situacao = "pronta_para_aprovar", .historia = "a" + controles + "b"}).size(),
              EsteiraNoPortal::limiteDoCorpo);
}

TEST(EsteiraNoPortal, ReadsStoryCardsFromThePortal) {
    const auto card = EsteiraNoPortal::card({{"chave", "APP-7"},
                                             {"titulo", "Exportar relatório"},
                                             {"descricao", "Como gestora..."},
                                             {"status", "Pedido"},
                                             {"tipo_card", "História"},
                                             {"atualizado_jira", "2026-12-01T10:00:00.000-0300"},
                                             {"link", "https://jira.example/browse/APP-7"},
                                             {"responsavel", "ignorado"}});
    ASSERT_TRUE(card);
    CardCompleto esperado;
    esperado.card = {.chave = "APP-7",
                     .titulo = "Exportar relatório",
                     .descricao = "Como gestora...",
                     .status = "Pedido",
                     .tipo = "História",
                     .atualizado = "2026-12-01T10:00:00.000-0300",
                     .link = "https://jira.example/browse/APP-7"};
    EXPECT_EQ(*card, esperado);

    // Values of another kind count as missing.
    const auto magro = EsteiraNoPortal::card({{"chave", "APP-8"}, {"titulo", 5}, {"status", nullptr}, {"link", json::array()}});
    ASSERT_TRUE(magro);
    EXPECT_EQ(magro->card, (CardDoJira{.chave = "APP-8"}));

    for (const json& semChave : {json{{"titulo", "x"}}, json{{"chave", ""}}, json{{"chave", 7}}, json{{"chave", "../APP-1"}},
                                 json{{"chave", "app-1"}}, json{{"chave", "APP-1/resultado"}}})
        EXPECT_EQ(EsteiraNoPortal::card(semChave), nullopt) << semChave.dump();
}

// --- The Portal side over a scripted Portal ---

class PortalRoteirizado : public PortalDaEsteira {
public:
    struct Pedido {
        std::string metodo, caminho;
        Consulta consulta;
        std::optional<std::string> corpo;
    };

    json pedir(std::string_view metodo, std::string_view caminho, const Consulta& consulta, const std::optional<std::string>& corpo,
               std::stop_token) override {
        pedidos.push_back({std::string(metodo), std::string(caminho), consulta, corpo});
        if (falha) throw std::runtime_error(*falha);
        return resposta;
    }

    json resposta = json::object();
    std::optional<std::string> falha;
    std::vector<Pedido> pedidos;
};

TEST(EsteiraNoPortal, FetchesAClampedBatchAndDropsCardsWithoutKeys) {
    auto portal = std::make_shared<PortalRoteirizado>();
    portal->resposta = json::parse(R"({"historias":[{"chave":"APP-1","titulo":"um"},{"chave":""},{"chave":"APP-2"}]})");
    const EsteiraNoPortal esteira(portal, "  APP \n");
    EXPECT_EQ(esteira.projeto(), "APP");

    const auto cards = esteira.historias(0);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].card.chave, "APP-1");
    EXPECT_EQ(cards[1].card.chave, "APP-2");
    esteira.historias(50);
    esteira.buscar()();
    ASSERT_EQ(portal->pedidos.size(), 3u);
    for (const auto& pedido : portal->pedidos) {
        EXPECT_EQ(pedido.metodo, "GET");
        EXPECT_EQ(pedido.caminho, "/projetos/APP/historias");
        EXPECT_EQ(pedido.corpo, nullopt);
    }
    EXPECT_EQ(portal->pedidos[0].consulta, (PortalDaEsteira::Consulta{{"limite", "1"}}));
    EXPECT_EQ(portal->pedidos[1].consulta, (PortalDaEsteira::Consulta{{"limite", "20"}}));
    EXPECT_EQ(portal->pedidos[2].consulta, (PortalDaEsteira::Consulta{{"limite", "10"}}));

    for (const json& resposta : {json::object(), json::parse(R"({"historias":"APP-1"})"),
                                 json::parse(R"({"historias":[{"chave":"APP-1"},3]})")}) {
        portal->resposta = resposta;
        EXPECT_TRUE(esteira.historias(5).empty()) << resposta.dump();
    }
}

TEST(EsteiraNoPortal, DeliversToTheCardsRouteWithTheProjectEncoded) {
    auto portal = std::make_shared<PortalRoteirizado>();
    portal->resposta = {{"resultado", "recebido"}};
    const EsteiraNoPortal esteira(portal, "Meu Projeto/2");
    const Esteira::Resultado pronta{.chave = "APP-3", .situacao = "pronta_para_aprovar", .historia = "h", .parecer = "p"};
    EXPECT_EQ(esteira.entregar(pronta), "recebido");
    ASSERT_EQ(portal->pedidos.size(), 1u);
    EXPECT_EQ(portal->pedidos[0].metodo, "POST");
    EXPECT_EQ(portal->pedidos[0].caminho, "/projetos/Meu%20Projeto%2F2/historias/APP-3/resultado");
    EXPECT_TRUE(portal->pedidos[0].consulta.empty());
    EXPECT_EQ(portal->pedidos[0].corpo, EsteiraNoPortal::corpo(pronta));

    portal->resposta = {{"resultado", 5}};
    EXPECT_EQ(esteira.entregar(pronta), "");
    esteira.devolver()(pronta);
    EXPECT_EQ(portal->pedidos.size(), 3u);

    // A key that is not a card key, or a project of dots alone, never reaches a route.
    EXPECT_THROW(esteira.entregar({.chave = "../../x", .situacao = "parada"}), ErroDoCiclo);
    EXPECT_THROW(EsteiraNoPortal(portal, "..").historias(1), ErroDoCiclo);
    EXPECT_EQ(portal->pedidos.size(), 3u);

    portal->falha = "recusado";
    EXPECT_THROW(esteira.entregar(pronta), std::runtime_error);
}

}  // namespace
}  // namespace zentrivo

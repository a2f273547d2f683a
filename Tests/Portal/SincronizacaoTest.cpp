/*
 * Runs the synchronisation of one project's configuration and secrets against a fake Portal, then
 * checks the projection file, the credential store and the requests the server saw.
 * `sincronizar()` returns nothing on success and the reason as text on failure, so the tests
 * compare that result with the `motivo` left in the file. Tests about synchronising start from a
 * paired machine and script the server's answers before the call they are meant for. Tests about
 * reading a stored projection write the file directly and ask a new project object about it,
 * without a synchronisation.
 */
#include "Nucleo/Portal/ProjetoPortal.hpp"

#include "Apoio/ApoioDoPortal.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Portal/ApiDoPortal.hpp"

#include <gtest/gtest.h>

#include <future>

namespace zentrivo {
namespace {

using nlohmann::json;
using teste::MaquinaNoPortal;
using teste::RespostaFalsa;
using namespace std::chrono_literals;

// The project key and the secret ids in these routes must match those in `documento()`. They are
// used both to script answers and to pick out recorded requests, so a mismatch would script a
// route nobody asks for.
const std::string rotaDaConfiguracao = "/api/integracoes/v1/projetos/ABC/configuracao";
const std::string rotaDoJira = "/api/integracoes/v1/segredos/s-jira";
const std::string rotaDoBitbucket = "/api/integracoes/v1/segredos/s-bb";

// The parameter changes only the account of the Bitbucket secret, which lets a test see whether
// the account in use came from a new document or from the credential already stored.
json documento(const std::string& contaDoBitbucket = "conta-bb") {
    // nlohmann reads a brace list made only of pairs that start with a string as an object, and
    // other lists as arrays. The extra braces around the single `status` and `repositorios`
    // entries therefore make arrays of one object; without them each would become a plain object.
    return {{"versaoformato", 1},
            {"maquina", {{"id", "m1"}}},
            {"rastreador",
             {{"conexao", {{"id", 7}, {"urlbase", "https://exemplo.atlassian.net"}}},
              {"chaveexterna", "ABC"},
              {"status", {{{"etapa", "fila"}, {"nomestatus", "A fazer"}}}}}},
            {"segredos",
             {{{"id", "s-jira"}, {"provedor", "jira"}, {"finalidadeconexao", "rastreador"}, {"conexaoid", "7"}, {"finalidade", "tokenapi"}},
              {{"id", "s-bb"}, {"provedor", "bitbucket"}, {"finalidadeconexao", "repositorio"}, {"conta", contaDoBitbucket}}}},
            {"repositorios", {{{"urlclone", "https://bitbucket.org/equipe/repo.git"}, {"remoto", "origin"}, {"branchbase", "main"}}}}};
}

// A paired machine whose Portal serves `documento()` with the entity tag "e1" and both secrets.
struct Sincronizacao : MaquinaNoPortal {
    // The quotation marks are part of the entity tag: it is stored with them and sent back
    // unchanged in `If-None-Match`.
    Sincronizacao() {
        parear();
        portal.configuracao(documento(), "\"e1\"");
        portal.segredo("s-jira", {{"valor", "token-jira"}});
        portal.segredo("s-bb", {{"valor", "senha-bb"}});
        projetoPortal = projeto();
    }
    // Reads the file from disk at each call, so it shows what was really written. A file that
    // gives no value becomes a JSON null, on which `at()` throws and fails the test.
    json arquivo() { return ProjetoPortal::lerArquivo(pasta / "dados").value_or(json()); }
    std::optional<std::string> item(std::string_view nome) { return cofre->obter(nome); }

    // Declared in the derived struct, so it is destroyed before the folder, store and clock of the
    // base.
    std::unique_ptr<ProjetoPortal> projetoPortal;
};

// The `message` field of such a body is what `sincronizar()` gives back as the reason. Bodies that
// are not JSON lead to "HTTP" and the status instead.
RespostaFalsa recusa(int status, const std::string& mensagem) {
    return RespostaFalsa::json(status, json{{"message", mensagem}}.dump());
}

// Three synchronisations in a row: a first one that receives the whole document, one answered with
// 304, and one answered with 304 after the stored credential was damaged.
TEST(Sincronizacao, StoresProjectionAndSecretsThenAsksWithTheEntityTagAndA304KeepsTheAccount) {
    Sincronizacao t;
    EXPECT_EQ(t.projetoPortal->sincronizar(), std::nullopt);
    auto arquivo = t.arquivo();
    EXPECT_EQ(Json::texto(arquivo, "projeto"), "ABC");
    EXPECT_EQ(Json::texto(arquivo, "etag"), "\"e1\"");
    EXPECT_EQ(Json::texto(arquivo, "em"), Iso8601::textoLocal(t.relogio->agora(), t.fuso));
    // After a success `motivo` is present with a null value. A missing key would make `at()`
    // throw.
    EXPECT_TRUE(arquivo.at("motivo").is_null());
    EXPECT_EQ(Json::texto(arquivo.at("jira"), "status_fila"), "A fazer");
    EXPECT_EQ(t.item("velquora-portal-jira"), "token-jira");
    // The repository credential is one item: account, line feed, secret. This is why neither part
    // may contain a line feed itself.
    EXPECT_EQ(t.item("velquora-portal-bitbucket"), "conta-bb\nsenha-bb");
    EXPECT_TRUE(t.projetoPortal->temProjecaoValida());
    EXPECT_EQ(t.projetoPortal->repositorio(),
              (ProjetoPortal::Repositorio{.clone = "https://bitbucket.org/equipe/repo.git", .remoto = "origin", .base = "main"}));

    // Unchanged on the Portal (304): the stored projection gets a new "em", the secrets are
    // fetched again and the repository account stays the stored one.
    t.portal.configuracao(documento("outra-conta"), "\"e1\"");
    // The secret changes while the entity tag stays the same, so the new value can only arrive if
    // secrets are fetched after a 304 too.
    t.portal.segredo("s-bb", {{"valor", "senha-nova"}});
    // Without moving the clock, the old and the new `em` would be equal and the check below would
    // prove nothing.
    t.relogio->avancar(1h);
    EXPECT_EQ(t.projetoPortal->sincronizar(), std::nullopt);
    EXPECT_EQ(Json::texto(t.arquivo(), "em"), Iso8601::textoLocal(t.relogio->agora(), t.fuso));
    // The new password sits beside the old account: the served document now names "outra-conta",
    // but a 304 does not deliver it.
    EXPECT_EQ(t.item("velquora-portal-bitbucket"), "conta-bb\nsenha-nova");

    const auto pedidos = t.pedidosA(rotaDaConfiguracao);
    // Stops the test here if the count is wrong, because the next lines index both requests.
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].cabecalho("If-None-Match"), std::nullopt);
    EXPECT_EQ(pedidos[1].cabecalho("If-None-Match"), "\"e1\"");
    EXPECT_EQ(pedidos[1].cabecalho("Authorization"), "Bearer " + t.portal.credencial());

    // A stored credential without a line feed is no credential: a 304 then uses the default account.
    t.cofre->guardar("velquora-portal-bitbucket", "so-usuario");
    EXPECT_EQ(t.projetoPortal->sincronizar(), std::nullopt);
    EXPECT_EQ(t.item("velquora-portal-bitbucket"), "x-token-auth\nsenha-nova");
}

// Unlike other failures, these end the link with the project. The projection and both secrets go,
// and the reason is all that remains.
TEST(Sincronizacao, ARefusalOfTheConfigurationOrOfASecretOrALostPairingForgetsEverything) {
    // In the 403 row the configuration itself is unchanged and only the secret is refused, yet
    // everything is still forgotten. Its body is plain text, so the reason falls back to the
    // status.
    const struct {
        const char* nome;
        std::function<void(Sincronizacao&)> preparar;
        std::string motivo;
    } casos[] = {
        {"configuration 404", [](Sincronizacao& t) { t.portal.roteiro("GET", rotaDaConfiguracao, {recusa(404, "projeto removido")}); },
         "projeto removido"},
        {"secret 403", [](Sincronizacao& t) { t.portal.roteiro("GET", rotaDoBitbucket, {RespostaFalsa::texto(403, "não")}); }, "HTTP 403"},
        {"pairing of another device", [](Sincronizacao& t) { t.parear("outra-estacao"); },
         "máquina não pareada: entre de novo pelo Portal"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Sincronizacao t;
        // There must be a projection and secrets to lose. The case is prepared only afterwards, so
        // that this first run does not meet the refusal.
        ASSERT_EQ(t.projetoPortal->sincronizar(), std::nullopt);
        c.preparar(t);
        EXPECT_EQ(t.projetoPortal->sincronizar(), c.motivo);
        // Comparing the whole object also proves that `projeto`, `etag` and `em` are gone.
        EXPECT_EQ(t.arquivo(), (json{{"motivo", c.motivo}}));
        EXPECT_EQ(ProjetoPortal::projetoAtual(t.pasta / "dados"), std::nullopt);
        EXPECT_EQ(t.item("velquora-portal-jira"), std::nullopt);
        EXPECT_EQ(t.item("velquora-portal-bitbucket"), std::nullopt);
        EXPECT_FALSE(t.projetoPortal->temProjecaoValida());
    }
}

// Here the old projection stays usable and only `motivo` changes. The secrets go in just one row,
// the 500 after the grant ended; a 401 with the same ended grant keeps them.
TEST(Sincronizacao, OtherFailuresKeepTheProjectionWithTheReasonAndALapsedGrantDropsTheSecrets) {
    // Longer than the 500 characters kept of a message, so the expected reason is the first 500 of
    // these 600.
    const std::string longa(600, 'm');
    const struct {
        const char* nome;
        std::vector<RespostaFalsa> respostas;
        bool concessaoVencida;
        std::string motivo;
        bool segredosFicam;
    } casos[] = {
        {"500 with a message", {recusa(500, "instável")}, false, "instável", true},
        {"a long message is cut", {recusa(502, longa)}, false, std::string(500, 'm'), true},
        {"a body that is not JSON", {RespostaFalsa::texto(503, "<html>")}, false, "HTTP 503", true},
        {"401", {recusa(401, "credencial vencida")}, true, "credencial vencida", true},
        {"format version 2",
         {RespostaFalsa::json(200, json{{"versaoformato", 2}}.dump())},
         false,
         "formato da configuração do Portal não suportado (versaoformato diferente de 1)",
         true},
        {"500 after the grant lapsed", {recusa(500, "instável")}, true, "instável", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Sincronizacao t;
        ASSERT_EQ(t.projetoPortal->sincronizar(), std::nullopt);
        const auto emAntes = Json::texto(t.arquivo(), "em");
        // The grant ends at the current time and the clock then moves on an hour, so it has ended
        // by the time of the second synchronisation. The token must be the mark of the stored
        // credential, or the grant would not count.
        if (c.concessaoVencida) {
            const json concessao = {{"ate", Iso8601::textoUtc(t.relogio->agora())}, {"token", ApiDoPortal::marca(t.portal.credencial())}};
            t.historico->meta("portal_ligacao", json{{"concessao", concessao}}.dump());
        }
        t.portal.roteiro("GET", rotaDaConfiguracao, c.respostas);
        // An hour makes an unchanged `em` meaningful, and is far below the 72 hours after which
        // the projection would stop being valid.
        t.relogio->avancar(1h);
        EXPECT_EQ(t.projetoPortal->sincronizar(), c.motivo);
        const auto arquivo = t.arquivo();
        EXPECT_EQ(Json::texto(arquivo, "motivo"), c.motivo);
        EXPECT_EQ(Json::texto(arquivo, "em"), emAntes);
        EXPECT_EQ(Json::texto(arquivo, "etag"), "\"e1\"");
        EXPECT_TRUE(t.projetoPortal->temProjecaoValida());
        EXPECT_EQ(t.item("velquora-portal-jira").has_value(), c.segredosFicam);
        EXPECT_EQ(t.item("velquora-portal-bitbucket").has_value(), c.segredosFicam);
    }
}

// The new configuration is accepted and written, but a later step fails. The file must then omit
// the entity tag: with it, the next request could be answered with 304, and the document holding
// the account would not be sent again.
TEST(Sincronizacao, ASecretFailureAfterANewConfigurationKeepsItWithoutTheEntityTag) {
    const struct {
        const char* nome;
        std::function<void(Sincronizacao&)> preparar;
        std::string motivo;
        // The Jira secret is stored before the repository one. A failure on the repository side
        // therefore leaves the Jira item in place, while a failure on the Jira side leaves
        // neither.
        bool jiraFica;
    } casos[] = {
        {"Jira secret without a value", [](Sincronizacao& t) { t.portal.segredo("s-jira", {{"valor", ""}}); },
         "o Portal não devolveu o valor do segredo do Jira", false},
        {"repository secret with a line feed", [](Sincronizacao& t) { t.portal.segredo("s-bb", {{"valor", "a\nb"}}); },
         "o Portal não devolveu o valor do segredo do Bitbucket", true},
        {"repository account with a line feed", [](Sincronizacao& t) { t.portal.configuracao(documento("a\nb"), "\"e1\""); },
         "a conta do segredo do Bitbucket é inválida", true},
        {"secret store refuses", [](Sincronizacao& t) { t.cofre->recusarGravacoes(true); },
         "o cofre não gravou velquora-portal-jira (-1)", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Sincronizacao t;
        // Prepared before the first synchronisation, so nothing is stored yet and an item found
        // afterwards comes from this run.
        c.preparar(t);
        EXPECT_EQ(t.projetoPortal->sincronizar(), c.motivo);
        const auto arquivo = t.arquivo();
        EXPECT_EQ(Json::texto(arquivo, "projeto"), "ABC");
        EXPECT_EQ(Json::texto(arquivo, "em"), Iso8601::textoLocal(t.relogio->agora(), t.fuso));
        // A null pointer means the key is missing altogether, not present with a null value.
        EXPECT_EQ(Json::campo(arquivo, "etag"), nullptr);
        EXPECT_EQ(Json::texto(arquivo, "motivo"), c.motivo);
        EXPECT_EQ(t.item("velquora-portal-jira").has_value(), c.jiraFica);
        EXPECT_EQ(t.item("velquora-portal-bitbucket"), std::nullopt);
        t.cofre->recusarGravacoes(false);

        // The next synchronisation fetches the whole configuration again.
        t.projetoPortal->sincronizar();
        EXPECT_EQ(t.pedidosA(rotaDaConfiguracao).back().cabecalho("If-None-Match"), std::nullopt);
    }
}

// A projection file that is not JSON is replaced like a missing one; one that cannot be read
// (here a link to itself, unreadable even for root) is left alone, and nothing is asked.
TEST(Sincronizacao, AnUnreadableProjectionFileIsNeverReplaced) {
    Sincronizacao t;
    const auto caminho = t.pasta / "dados" / std::string(ProjetoPortal::arquivo);
    t.pasta.escrever("dados/" + std::string(ProjetoPortal::arquivo), "{não é JSON");
    EXPECT_EQ(t.projetoPortal->sincronizar(), std::nullopt);
    EXPECT_EQ(Json::texto(t.arquivo(), "projeto"), "ABC");

    std::filesystem::remove(caminho);
    // The target is relative and equals the link's own name, so opening it loops back to itself
    // and fails whatever the permissions.
    std::filesystem::create_symlink(std::string(ProjetoPortal::arquivo), caminho);
    EXPECT_EQ(t.projetoPortal->sincronizar(), "não foi possível ler projeto-portal.json na pasta de dados");
    // The one request belongs to the first synchronisation; the second stopped before asking the
    // Portal.
    EXPECT_EQ(t.pedidosA(rotaDaConfiguracao).size(), 1u);
    // Still a link, so no new file was put in its place.
    EXPECT_TRUE(std::filesystem::is_symlink(caminho));
    EXPECT_EQ(t.item("velquora-portal-jira"), "token-jira");
    EXPECT_FALSE(t.projetoPortal->temProjecaoValida());
}

// Signing out has to win over an answer that arrives later. Nothing was synchronised before, so a
// file or secret found at the end could only come from that late answer.
TEST(Sincronizacao, ASignOutWhileTheConfigurationIsOnItsWayWritesNothing) {
    Sincronizacao t;
    auto lenta = RespostaFalsa::json(200, documento().dump()).com("ETag", "\"e2\"");
    // The server keeps this answer back until `liberar()`, which holds the synchronisation open
    // between request and reply.
    lenta.segurar = true;
    t.portal.roteiro("GET", rotaDaConfiguracao, {std::move(lenta)});
    // The lambda uses `t` by reference from another thread. The future is declared after `t`, so
    // its destructor, which waits for the task, runs before `t` is destroyed.
    auto sincronizando = std::async(std::launch::async, [&] { return t.projetoPortal->sincronizar(); });
    // Once the request has arrived, the sign-out below is certain to fall between question and
    // answer.
    ASSERT_TRUE(t.portal.servidor().esperarPedidos(1, 10s, rotaDaConfiguracao));
    ProjetoPortal::esquecer(t.pasta / "dados", *t.cofre);
    t.portal.servidor().liberar();
    ASSERT_EQ(sincronizando.wait_for(20s), std::future_status::ready);
    // Being overtaken by a sign-out is not reported as a failure.
    EXPECT_EQ(sincronizando.get(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(t.pasta / "dados" / std::string(ProjetoPortal::arquivo)));
    EXPECT_EQ(t.item("velquora-portal-jira"), std::nullopt);
    EXPECT_EQ(t.item("velquora-portal-bitbucket"), std::nullopt);
}

// Validity depends on the project, on the presence of `jira` and on the age of `em`. The limit is
// inclusive: with the clock at 28 May 17:26:40, 25 May 17:26:40 is exactly 72 hours old and valid,
// and 17:26:39 is not. A null `jira` counts as present, and a `motivo` does not invalidate the
// projection.
TEST(Sincronizacao, AStoredProjectionIsUsableForSeventyTwoHoursAndOnlyForItsProject) {
    const struct {
        const char* nome;
        json arquivo;
        bool valida;
    } casos[] = {
        {"exactly 72 hours old", {{"projeto", "ABC"}, {"jira", json::object()}, {"em", "2026-05-25T17:26:40-03:00"}}, true},
        {"72 hours and a second", {{"projeto", "ABC"}, {"jira", json::object()}, {"em", "2026-05-25T17:26:39-03:00"}}, false},
        {"fractional seconds", {{"projeto", "ABC"}, {"jira", json::object()}, {"em", "2026-05-28T20:26:40.123Z"}}, true},
        {"in the future", {{"projeto", "ABC"}, {"jira", json::object()}, {"em", "2030-01-01T00:00:00Z"}}, true},
        {"with a reason", {{"projeto", "ABC"}, {"jira", nullptr}, {"em", "2026-05-28T17:00:00-03:00"}, {"motivo", "instável"}}, true},
        {"without jira", {{"projeto", "ABC"}, {"em", "2026-05-28T17:00:00-03:00"}}, false},
        {"another project", {{"projeto", "XYZ"}, {"jira", json::object()}, {"em", "2026-05-28T17:00:00-03:00"}}, false},
        {"unreadable em", {{"projeto", "ABC"}, {"jira", json::object()}, {"em", "ontem"}}, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        MaquinaNoPortal t;  // the clock reads 2026-05-28T17:26:40-03:00
        ProjetoPortal::gravar(t.pasta / "dados" / std::string(ProjetoPortal::arquivo), c.arquivo);
        EXPECT_EQ(t.projeto()->temProjecaoValida(), c.valida);
        // `projetoAtual` gives the project named in the file whatever its age or validity, so the
        // "another project" row yields "XYZ".
        EXPECT_EQ(ProjetoPortal::projetoAtual(t.pasta / "dados"), Json::texto(c.arquivo, "projeto"));
    }
}

// A grant has lapsed when its end is not later than now and its token is the mark of the stored
// credential. A row that cannot be read, or has no readable end, counts as not lapsed.
TEST(Sincronizacao, TheGrantLapsesAtItsEndAndOnlyForTheStoredCredential) {
    MaquinaNoPortal t;
    t.parear();
    const auto agora = Iso8601::textoUtc(t.relogio->agora());
    const auto marca = ApiDoPortal::marca(t.portal.credencial());
    const struct {
        const char* nome;
        std::optional<std::string> ligacao;
        bool vencida;
    } casos[] = {
        {"no row", std::nullopt, false},
        {"ends now", json{{"concessao", {{"ate", agora}, {"token", marca}}}}.dump(), true},
        {"ends in a second", json{{"concessao", {{"ate", Iso8601::textoUtc(t.relogio->agora() + 1s)}, {"token", marca}}}}.dump(), false},
        {"another credential", json{{"concessao", {{"ate", agora}, {"token", "000000000000"}}}}.dump(), false},
        {"unreadable end", json{{"concessao", {{"ate", "logo"}, {"token", marca}}}}.dump(), false},
        {"not JSON", "{", false},
    };
    // One object serves all the rows, so its answers have to follow the row as it changes, not a
    // value kept from construction.
    auto projeto = t.projeto();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        t.historico->meta("portal_ligacao", c.ligacao.value_or(""));
        EXPECT_EQ(projeto->concessaoVencida().has_value(), c.vencida);
        EXPECT_EQ(projeto->bloqueiaCardNovo(), c.vencida);
    }
    // With the credential gone there is nothing for the mark to match, so the same row that
    // blocked in "ends now" no longer does.
    t.cofre->apagar("velquora-portal");
    t.historico->meta("portal_ligacao", json{{"concessao", {{"ate", agora}, {"token", marca}}}}.dump());
    EXPECT_FALSE(projeto->bloqueiaCardNovo());
}

// One bad value discards the whole repository. A value starting with a dash would be taken by git
// as an option, and an `ext::` address makes git run a command. Null `remoto` and `base` become
// "origin" and "main", but an empty `remoto` is kept as it is.
TEST(Sincronizacao, RepositoryValuesAreCheckedAsTheGitDriverChecksThem) {
    const struct {
        json repo;
        std::optional<ProjetoPortal::Repositorio> esperado;
    } casos[] = {
        {{{"clone", "https://h/r.git"}, {"remoto", nullptr}, {"base", nullptr}}, ProjetoPortal::Repositorio{"https://h/r.git", "origin", "main"}},
        {{{"clone", "git@h:e/r.git"}, {"remoto", ""}, {"base", "dev"}}, ProjetoPortal::Repositorio{"git@h:e/r.git", "", "dev"}},
        {{{"clone", ""}, {"remoto", "origin"}, {"base", "main"}}, std::nullopt},
        {{{"clone", "--upload-pack=touch /tmp/x"}, {"remoto", "origin"}, {"base", "main"}}, std::nullopt},
        {{{"clone", "https://h/r.git"}, {"remoto", "--upload-pack=x"}, {"base", "main"}}, std::nullopt},
        {{{"clone", "https://h/r.git"}, {"remoto", "origin"}, {"base", "-x"}}, std::nullopt},
        {{{"clone", "ext::sh -c x"}, {"remoto", "origin"}, {"base", "main"}}, std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.repo.dump());
        MaquinaNoPortal t;
        const json arquivo = {{"projeto", "ABC"}, {"jira", json::object()}, {"em", "2026-05-28T17:00:00-03:00"}, {"repo", c.repo}};
        ProjetoPortal::gravar(t.pasta / "dados" / std::string(ProjetoPortal::arquivo), arquivo);
        EXPECT_EQ(t.projeto()->repositorio(), c.esperado);
    }
}

TEST(Sincronizacao, IntegrationsNeedTeamsSwitchedOnWithATenant) {
    // Switched on in every row, so the result depends on Teams alone: SharePoint without Teams
    // gives no integrations.
    const json sharepoint = {{"ativo", true}, {"drive_id", "d1"}, {"pasta", "agentes"}};
    const struct {
        const char* nome;
        json teams;
        bool comTeams;
    } casos[] = {
        {"Teams off", {{"ativo", false}, {"tenant_id", "t1"}}, false},
        {"no tenant", {{"ativo", true}, {"tenant_id", nullptr}}, false},
        {"Teams on", {{"ativo", true}, {"tenant_id", "t1"}}, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        MaquinaNoPortal t;
        const json arquivo = {{"projeto", "ABC"},      {"jira", {{"projeto", "ABC"}}}, {"em", "2026-05-28T17:00:00-03:00"},
                              {"teams", c.teams},      {"sharepoint", sharepoint}};
        ProjetoPortal::gravar(t.pasta / "dados" / std::string(ProjetoPortal::arquivo), arquivo);
        const auto integracoes = t.projeto()->integracoes("estacao", "cliente");
        ASSERT_EQ(integracoes.has_value(), c.comTeams);
        // Rows without Teams have been fully checked by now, and dereferencing the empty optional
        // would be undefined.
        if (!integracoes) continue;
        EXPECT_EQ(integracoes->teams->configuracao().tenantId, "t1");
        EXPECT_EQ(integracoes->teams->configuracao().maquina, "estacao");
        ASSERT_TRUE(integracoes->sharepoint.has_value());
        EXPECT_EQ(integracoes->sharepoint->driveId, "d1");
    }
}

// Covers the address, device name and project key as the constructor receives them, then the path
// built from the key.
TEST(Sincronizacao, ConstructionCleansItsInputsAndOutsideTextCannotLeaveItsPathSegment) {
    MaquinaNoPortal t;
    EXPECT_EQ(teste::falhaDoPortal([&] {
                  ProjetoPortal("http://portal", "ABC", "m", t.pasta.caminho(), t.cofre, t.historico, t.portal.rede(), t.relogio, t.fuso);
              }).mensagem(),
              "o endereço do Portal precisa começar com https://");
    // Only the first 120 of the 130 characters are kept.
    EXPECT_EQ(t.projeto("ABC", std::string(130, 'd'))->dispositivo(), std::string(120, 'd'));
    // The key is trimmed to nothing, so the call ends with a reason before any request; the next
    // line confirms that the server saw none.
    EXPECT_EQ(t.projeto(" \n")->sincronizar(), "sem o Portal ou sem o projeto do Portal");
    EXPECT_TRUE(t.portal.servidor().pedidos().empty());

    t.parear();
    // The key is trimmed and then encoded as one path segment. Dots are encoded too, since a bare
    // ".." could be resolved to the parent path, and "A/B?c#d" would otherwise add a segment, a
    // query and a fragment.
    for (const auto& [chave, alvo] : {std::pair<std::string, std::string>{"  ABC \n", "/projetos/ABC/configuracao"},
                                      {"..", "/projetos/%2E%2E/configuracao"},
                                      {"A/B?c#d", "/projetos/A%2FB%3Fc%23d/configuracao"}}) {
        // Clears the requests of the previous key so that the count of one refers to this key
        // alone. The result of `sincronizar()` is ignored because only the requested path matters.
        t.portal.servidor().esquecerPedidos();
        t.projeto(chave)->sincronizar();
        ASSERT_EQ(t.portal.servidor().pedidos().size(), 1u) << chave;
        EXPECT_EQ(t.portal.servidor().pedidos()[0].alvo, "/api/integracoes/v1" + alvo);
    }
}

}  // namespace
}  // namespace zentrivo

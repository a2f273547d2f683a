/*
 * Checks the local project file in three stages: reading the chosen project back, writing the
 * file, and deriving its content from the Portal's document. The file tests work on temporary
 * folders, with an in-memory store for the secrets, and compare what is left on disk. The
 * projection tests need no files: they feed JSON in and compare the resulting JSON. Forgetting a
 * project also raises a generation counter that belongs to the data folder.
 */
#include "Nucleo/Portal/ProjetoPortal.hpp"

#include "Apoio/CofreEmMemoria.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/PortalFalso.hpp"
#include "Nucleo/Base/Json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace zentrivo {
namespace {

using nlohmann::json;
using teste::PastaTemporaria;
namespace fs = std::filesystem;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// permission bits along with setuid, setgid and sticky, so an unexpected special bit also fails a
// comparison. If lstat fails, the zeroed struct gives 0.
unsigned modo(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// --- Stored choice ---

TEST(ProjetoPortal, ChosenProjectNeedsAnObjectWithANonEmptyTextKey) {
    struct Caso {
        std::optional<std::string> conteudo;  // nothing: no file
        std::optional<std::string> esperado;
    };
    // Each row but the last must read as no choice without throwing: wrong root types, an empty or
    // numeric key, a byte that is not UTF-8, and an object cut off before its closing brace. The
    // last row shows that a null beside a good key does no harm.
    const Caso casos[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"[\"ABC\"]", std::nullopt},
        {"\"ABC\"", std::nullopt},
        {"{\"projeto\":\"\"}", std::nullopt},
        {"{\"projeto\":5}", std::nullopt},
        {"{\"motivo\":\"403 recusado\"}", std::nullopt},
        {"{\"projeto\":\"AB\xff\"}", std::nullopt},
        {"{\"projeto\":\"ABC\"", std::nullopt},
        {"{\"projeto\":\"ABC\",\"motivo\":null}", "ABC"},
    };
    for (const auto& c : casos) {
        PastaTemporaria pasta;
        // No value means no file at all, while an empty string writes an empty file; both have to
        // read as no choice.
        if (c.conteudo) pasta.escrever(std::string(ProjetoPortal::arquivo), *c.conteudo);
        EXPECT_EQ(ProjetoPortal::projetoAtual(pasta.caminho()), c.esperado) << c.conteudo.value_or("(sem arquivo)");
    }
    PastaTemporaria pasta;
    // A folder under the file's name exists but has no content to read, and still counts as no
    // choice.
    fs::create_directory(pasta / std::string(ProjetoPortal::arquivo));
    EXPECT_EQ(ProjetoPortal::projetoAtual(pasta.caminho()), std::nullopt);
}

TEST(ProjetoPortal, ForgettingRemovesTheFileAndTheProjectSecretsAndRaisesTheGeneration) {
    PastaTemporaria pasta, outra;
    teste::CofreEmMemoria cofre;
    cofre.guardar(ProjetoPortal::itemDoJira, "token-jira");
    cofre.guardar(ProjetoPortal::itemDoBitbucket, "conta\nsenha");
    // This item is not one of the two project secrets, so it has to survive the forgetting.
    cofre.guardar("velquora-portal", "vq_fica");
    pasta.escrever(std::string(ProjetoPortal::arquivo), R"({"projeto":"ABC"})");
    const auto antes = ProjetoPortal::geracao(pasta.caminho());
    // The second folder's counter is read up front to show at the end that generations are kept
    // per folder.
    const auto daOutra = ProjetoPortal::geracao(outra.caminho());

    ProjetoPortal::esquecer(pasta.caminho(), cofre);
    EXPECT_FALSE(fs::exists(pasta / std::string(ProjetoPortal::arquivo)));
    EXPECT_EQ(ProjetoPortal::projetoAtual(pasta.caminho()), std::nullopt);
    EXPECT_EQ(cofre.itens(), (std::map<std::string, std::string, std::less<>>{{"velquora-portal", "vq_fica"}}));
    EXPECT_EQ(ProjetoPortal::geracao(pasta.caminho()), antes + 1);

    // Nothing is left to remove this time, yet the call succeeds and the generation rises again,
    // from antes + 1 to antes + 2.
    ProjetoPortal::esquecer(pasta.caminho(), cofre);
    EXPECT_EQ(ProjetoPortal::geracao(pasta.caminho()), antes + 2);
    EXPECT_EQ(ProjetoPortal::geracao(outra.caminho()), daOutra);
}

// --- Projection file ---

TEST(ProjetoPortal, ProjectionFileIsOwnerOnlySortedWithPlainSlashesInAPrivateFolder) {
    PastaTemporaria pasta;
    const fs::path dados = pasta / "dados";
    const fs::path destino = dados / std::string(ProjetoPortal::arquivo);
    const json objeto = {{"repo", {{"clone", "https://bitbucket.org/org/repo.git"}}}, {"projeto", "ABC"}, {"em", "x"}};

    // The folder does not exist yet; the write creates it with mode 0700.
    ProjetoPortal::gravar(destino, objeto);
    EXPECT_EQ(modo(dados), 0700u);
    EXPECT_EQ(modo(destino), 0600u);
    const std::string texto = PastaTemporaria::ler(destino);
    // JSON also allows a slash to be written as `\/`, so the address is searched for in the raw
    // text, where parsing would hide the difference.
    EXPECT_NE(texto.find("https://bitbucket.org/org/repo.git"), std::string::npos) << texto;
    // The literal above lists repo, projeto, em; the file has to hold them as em, projeto, repo.
    EXPECT_LT(texto.find("\"em\""), texto.find("\"projeto\""));
    EXPECT_LT(texto.find("\"projeto\""), texto.find("\"repo\""));
    EXPECT_NE(texto.find('\n'), std::string::npos);
    EXPECT_EQ(ProjetoPortal::lerArquivo(dados), objeto);
    EXPECT_EQ(ProjetoPortal::projetoAtual(dados), "ABC");

    ::chmod(destino.c_str(), 0644);
    // The mode was widened to 0644 just before, so 0600 here proves that each write sets it anew.
    // The new object also replaces the old one whole: projeto is gone and no choice remains.
    ProjetoPortal::gravar(destino, {{"motivo", "recusado"}});
    EXPECT_EQ(modo(destino), 0600u);
    EXPECT_EQ(ProjetoPortal::projetoAtual(dados), std::nullopt);
}

// A child writes a large projection under a file-size limit (SIGXFSZ ignored, so the write
// fails instead of killing it): the write throws and the old file stays whole.
TEST(ProjetoPortal, FailedProjectionWriteLeavesTheOldFileWhole) {
    PastaTemporaria pasta;
    const fs::path destino = pasta / std::string(ProjetoPortal::arquivo);
    ProjetoPortal::gravar(destino, {{"projeto", "ABC"}});
    const std::string antigo = PastaTemporaria::ler(destino);

    // The limits and the ignored signal must not touch the test process, so the write happens in a
    // child that reports only through its exit code.
    const pid_t filho = ::fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        // A core limit of 0 avoids a dump file if the child dies. The size limit of 4096 bytes
        // lies far below the 65536 characters of motivo, so the write cannot finish.
        rlimit nucleo{0, 0}, tamanho{4096, 4096};
        ::setrlimit(RLIMIT_CORE, &nucleo);
        ::setrlimit(RLIMIT_FSIZE, &tamanho);
        ::signal(SIGXFSZ, SIG_IGN);
        try {
            // The child leaves through _exit on each path, so it never returns into the test
            // runner or runs the parent's cleanup, such as deleting the temporary folder. Code 3
            // stands for the expected filesystem_error, 0 for a write that went through and 4 for
            // another exception.
            ProjetoPortal::gravar(destino, {{"projeto", "XYZ"}, {"motivo", std::string(1 << 16, 'm')}});
            ::_exit(0);
        } catch (const fs::filesystem_error&) {
            ::_exit(3);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(filho, &status, 0), filho);
    // A child killed by a signal has no exit code to read, so this is checked before the code is.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(PastaTemporaria::ler(destino), antigo);
    EXPECT_EQ(ProjetoPortal::projetoAtual(pasta.caminho()), "ABC");
    // Listing the folder shows that the failed write left no second file behind.
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(pasta.caminho())) nomes.push_back(e.path().filename().string());
    EXPECT_EQ(nomes, std::vector<std::string>{std::string(ProjetoPortal::arquivo)});
}

// --- Projection of the Portal's document ---

TEST(ProjetoPortal, ProjectionOfAFullDocument) {
    // Nearly every section mixes usable entries with ones to be dropped: unknown stages, loose
    // texts, numbers where text is needed, missing members and repeated codes. The connection id 7
    // and machine id "1" matter most, since the secrets below are matched against them, some as
    // numbers and some as text.
    const json documento = json::parse(R"({
      "versaoformato": 1.0,
      "extra": {"ignorado": true},
      "rastreador": {
        "status": [
          {"etapa": "fila", "nomestatus": "A fazer"},
          {"etapa": "fila", "nomestatus": "Fila"},
          {"etapa": "dev", "nomestatus": "Ignorado"},
          {"etapa": "fazendo_dev", "nomestatus": "Em desenvolvimento"},
          {"etapa": "validacao_tela", "nomestatus": "Validação"},
          {"etapa": "feito", "nomestatus": 7},
          "texto solto"
        ],
        "etiquetas": [{"finalidade": "ux", "etiqueta": "ux-antiga"}, {"finalidade": "ux", "etiqueta": "design"}],
        "tiposignorados": ["Epic", 3, "Subtarefa"],
        "conexao": {"urlbase": "https://exemplo.atlassian.net", "id": 7},
        "chaveexterna": "ABC"
      },
      "areas": [{"nome": "Pagamentos"}, {"nome": ""}, {"dono": "x"}, "solta", {"nome": 4}],
      "repositorios": [{"branchbase": "main", "urlclone": "https://bitbucket.org/org/repo.git"}, {"remoto": "outro"}],
      "armazenamento": [{"pasta": ""}],
      "canais": [
        {"finalidade": "fila", "nome": "Fila", "idexterno": "19:fila@thread.v2", "conexao": {"organizacao": "tenant-1"}},
        {"finalidade": "agentes", "nome": "Agentes", "idexterno": "19:ag@thread.v2"},
        {"finalidade": "outro", "nome": "Outro"},
        {"nome": "sem finalidade"}
      ],
      "pessoas": [
        {"papel": "aprovador", "email": "  Ana.Souza@Exemplo.COM \n", "microsoftoid": "oid-1"},
        {"papel": "validadortela", "email": "", "microsoftoid": 12},
        {"papel": "validadortela"},
        {"papel": "gerente", "email": "g@x.com"},
        {"email": "sem@papel.com"}
      ],
      "parametros": [
        {"codigo": "ciclointervalomin", "valor": "5"},
        {"codigo": "ciclomaxanalises", "valor": 2},
        {"codigo": "ciclomaxanalises", "valor": 3},
        {"codigo": "fuso", "valor": null},
        {"codigo": "desconhecido", "valor": 1},
        {"codigo": "logsmanterdias"}
      ],
      "segredos": [
        {"id": "s-outra", "provedor": "jira", "finalidadeconexao": "rastreador", "finalidade": "tokenapi", "conexaoid": "7", "maquinaid": "m-2", "conta": "outra@x.com"},
        {"id": "s-esta", "provedor": "jira", "finalidadeconexao": "rastreador", "finalidade": "senha", "conexaoid": 7, "maquinaid": 1, "conta": "eu@x.com"},
        {"id": "s-conexao", "provedor": "jira", "finalidadeconexao": "rastreador", "finalidade": "tokenapi", "conexaoid": 8, "maquinaid": 1},
        {"id": "s-sem", "provedor": "jira", "finalidade": "tokenapi", "maquinaid": 1},
        {"id": 99, "provedor": "bitbucket", "finalidadeconexao": "repositorio", "maquinaid": 1},
        {"id": "b-1", "provedor": "bitbucket", "conta": "x-token-auth"}
      ],
      "maquina": {"id": "1"}
    })");
    // Where entries repeat, the last one wins: "Fila" over "A fazer", "design" over "ux-antiga", 3
    // over 2. The repository comes from the first entry alone, so remoto is null although the
    // second has one. An empty pasta becomes "agentes", and an empty email becomes null while the
    // id 12 stays a number. For Jira, s-outra is for another machine, s-conexao has connection 8
    // and s-sem lacks the purpose, which leaves s-esta and its conta as usuario. The Bitbucket
    // entry for this machine has the numeric id 99, so no segredo_bitbucket appears.
    const json esperado = json::parse(R"({
      "jira": {
        "tipos_fora_da_fila": ["Epic", "Subtarefa"],
        "areas_com_dono": ["Pagamentos", ""],
        "site": "https://exemplo.atlassian.net",
        "projeto": "ABC",
        "usuario": "eu@x.com",
        "etiqueta_ux": "design",
        "status_fila": "Fila",
        "status_dev": "Em desenvolvimento",
        "status_validacao": "Validação"
      },
      "repo": {"remoto": null, "base": "main", "clone": "https://bitbucket.org/org/repo.git"},
      "sharepoint": {"ativo": true, "drive_id": null, "pasta": "agentes"},
      "teams": {"ativo": true, "tenant_id": "tenant-1",
                "canais": {"agentes": {"nome": "Agentes", "id": "19:ag@thread.v2"}, "fila": {"nome": "Fila", "id": "19:fila@thread.v2"}}},
      "aprovadores": [{"email": "ana.souza@exemplo.com", "id": "oid-1"}],
      "validadores": [{"email": null, "id": 12}, {"email": null, "id": null}],
      "parametros": {"ciclointervalomin": "5", "ciclomaxanalises": 3},
      "segredo_jira": "s-esta"
    })");
    EXPECT_EQ(ProjetoPortal::projecao(documento), esperado);
}

TEST(ProjetoPortal, ProjectionOnlyOfVersionOne) {
    // Only the whole part of the number counts, so 1.7 is accepted while 0.9 and 2 are refused
    // below. A document with nothing but the version is enough.
    for (const char* versao : {"1", "1.0", "1.7"})
        EXPECT_NO_THROW(ProjetoPortal::projecao(json::parse(std::string("{\"versaoformato\":") + versao + "}"))) << versao;
    // The version has to be a JSON number: the text "1" and true are refused, as are a missing
    // version and a root that is not an object. They all give the same message.
    for (const char* documento : {R"({"versaoformato":"1"})", R"({"versaoformato":2})", R"({"versaoformato":0.9})",
                                  R"({"versaoformato":true})", R"({"versaoformato":null})", R"({})", R"([1])"}) {
        EXPECT_EQ(teste::falhaDoPortal([&] { ProjetoPortal::projecao(json::parse(documento)); }),
                  ErroDoPortal("formato da configuração do Portal não suportado (versaoformato diferente de 1)"))
            << documento;
    }
}

// Missing parts and parts of the wrong kind are skipped alike; the fixed keys are always there.
TEST(ProjetoPortal, ProjectionSkipsMissingAndWrongKinds) {
    // Lists and the drive, tenant and channel entries are present even when empty, whereas single
    // values such as site, projeto or remoto are left out when their section is missing.
    const json minima = json::parse(R"({
      "jira": {"tipos_fora_da_fila": [], "areas_com_dono": []},
      "repo": {},
      "sharepoint": {"ativo": false, "drive_id": null, "pasta": "agentes"},
      "teams": {"ativo": false, "tenant_id": null, "canais": {"agentes": {"nome": null, "id": null}, "fila": {"nome": null, "id": null}}},
      "aprovadores": [],
      "validadores": [],
      "parametros": {}
    })");
    // The three documents fail at different depths: no sections at all, sections of the wrong
    // container type, and proper containers whose members are of the wrong kind or incomplete.
    const char* documentos[] = {
        R"({"versaoformato": 1})",
        R"({"versaoformato": 1, "rastreador": [], "areas": {}, "repositorios": "x", "armazenamento": [1, "a"],
            "canais": "fila", "pessoas": [null, 3], "parametros": {"codigo": "fuso"}, "segredos": {}, "maquina": []})",
        R"({"versaoformato": 1, "rastreador": {"status": {"etapa": "fila"}, "etiquetas": [{"finalidade": "ux"}],
            "tiposignorados": "Epic", "conexao": "https://x", "chaveexterna": 5},
            "canais": [{"finalidade": 3, "conexao": "t"}], "segredos": [{"provedor": "jira", "finalidadeconexao": "rastreador", "id": 5}]})",
    };
    for (const char* documento : documentos) EXPECT_EQ(ProjetoPortal::projecao(json::parse(documento)), minima) << documento;
}

TEST(ProjetoPortal, SecretChoiceRanksThisMachineThenTheApiTokenInThePortalsOrder) {
    struct Caso {
        const char* nome;
        const char* segredos;
        const char* maquina;
        std::optional<std::string> jira;
        std::optional<std::string> bitbucket;
    };
    // A secret for this machine beats an API token, an API token beats other kinds, and the
    // document's order settles ties. For the text comparison, the machine id 7.0 becomes "7",
    // which equals neither "7.0" nor " 7", so c is chosen. In the case with true, the boolean
    // entry comes first and would win on order if it were turned into text.
    const Caso casos[] = {
        {"neither is an API token: the first for this machine",
         R"([{"id":"a","provedor":"jira","finalidadeconexao":"rastreador","maquinaid":"1"},
             {"id":"b","provedor":"jira","finalidadeconexao":"rastreador","maquinaid":"1"}])",
         R"({"id":1})", "a", std::nullopt},
        {"without a machine id only the kind ranks",
         R"([{"id":"a","provedor":"jira","finalidadeconexao":"rastreador","maquinaid":"1"},
             {"id":"b","provedor":"jira","finalidadeconexao":"rastreador","finalidade":"tokenapi"}])",
         R"({})", "b", std::nullopt},
        {"the tracker purpose is required for Jira, not for the repository",
         R"([{"id":"a","provedor":"jira","finalidade":"tokenapi"},
             {"id":"b","provedor":"bitbucket","finalidadeconexao":""},
             {"id":"c","provedor":"bitbucket","finalidadeconexao":"rastreador","maquinaid":"1"}])",
         R"({"id":"1"})", std::nullopt, "b"},
        {"ids compare as text: a number in its shortest form, a text untrimmed",
         R"([{"id":"a","provedor":"jira","finalidadeconexao":"rastreador","maquinaid":"7.0"},
             {"id":"b","provedor":"jira","finalidadeconexao":"rastreador","maquinaid":" 7"},
             {"id":"c","provedor":"jira","finalidadeconexao":"rastreador","maquinaid":"7"}])",
         R"({"id":7.0})", "c", std::nullopt},
        {"an id of another kind is no id",
         R"([{"id":"a","provedor":"bitbucket","maquinaid":true},
             {"id":"b","provedor":"bitbucket","maquinaid":"true"}])",
         R"({"id":"true"})", std::nullopt, "b"},
        {"a numeric id is not carried",
         R"([{"id":5,"provedor":"jira","finalidadeconexao":"rastreador"},
             {"id":6,"provedor":"bitbucket","finalidadeconexao":"repositorio"}])",
         R"({"id":"1"})", std::nullopt, std::nullopt},
    };
    for (const auto& c : casos) {
        json documento = {{"versaoformato", 1}, {"segredos", json::parse(c.segredos)}, {"maquina", json::parse(c.maquina)}};
        const json projecao = ProjetoPortal::projecao(documento);
        // An absent key reads as nullopt, so the same comparison also checks that no key was
        // written when no secret qualifies.
        EXPECT_EQ(Json::texto(projecao, "segredo_jira"), c.jira) << c.nome;
        EXPECT_EQ(Json::texto(projecao, "segredo_bitbucket"), c.bitbucket) << c.nome;
    }
}

}  // namespace
}  // namespace zentrivo

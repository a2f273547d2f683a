/*
 * Exercises SharePoint file access through a fake Microsoft server: building the object from a
 * project's settings, forming addresses, writing, reading, deleting and the connection check.
 * Writing and deleting take one request to the item's address, while reading first asks for the
 * item and then follows the download link it gives. Most tests sign in first, because the access
 * token comes from the shared Teams client. The fake keeps the files and the received requests, so
 * a test can compare both what was sent and what was stored.
 */
#include "Apoio/MicrosoftFalsa.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Teams/SharePoint.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace zentrivo {
namespace {

using nlohmann::json;
using teste::falhaDe;
using teste::MicrosoftFalsa;
using teste::RespostaFalsa;
using teste::TeamsDeTeste;

// Closes the parenthesis that the message opens before the server's reason. It is a plain char
// pointer, so the text in front has to be a std::string for + to work.
constexpr const char* permissao = "). Confira a permissão Files.ReadWrite.All do aplicativo no Entra ID e o acesso da conta ao site do projeto";

// Requests the fake received whose path starts with `prefixo`.
std::vector<teste::PedidoRecebido> pedidosA(MicrosoftFalsa& ms, std::string_view prefixo) {
    // Keeps the order of arrival, so index 0 is the earliest matching request.
    std::vector<teste::PedidoRecebido> saida;
    for (auto& p : ms.servidor().pedidos()) {
        if (p.caminho.starts_with(prefixo)) saida.push_back(std::move(p));
    }
    return saida;
}

TEST(SharePoint, DaProjecao) {
    auto teams = std::make_shared<Teams>(MicrosoftFalsa::configuracao(), nullptr, std::make_shared<RedeCurl>(),
                                         std::make_shared<teste::RelogioDeTeste>());
    // "ativo" must be the boolean true, and the string "true" does not count. "drive_id" must be a
    // string with content. The folder is more lenient: missing, empty or of another type, it falls
    // back to "agentes".
    const struct {
        json projecao;
        std::optional<std::pair<std::string, std::string>> esperado;  // drive, folder
    } casos[] = {
        {{{"sharepoint", {{"ativo", true}, {"drive_id", "b!d"}}}}, {{"b!d", "agentes"}}},
        {{{"sharepoint", {{"ativo", true}, {"drive_id", "b!d"}, {"pasta", ""}}}}, {{"b!d", "agentes"}}},
        {{{"sharepoint", {{"ativo", true}, {"drive_id", "b!d"}, {"pasta", 3}}}}, {{"b!d", "agentes"}}},
        {{{"sharepoint", {{"ativo", true}, {"drive_id", "b!d"}, {"pasta", "x/y"}}}}, {{"b!d", "x/y"}}},
        {{{"sharepoint", {{"drive_id", "b!d"}}}}, std::nullopt},
        {{{"sharepoint", {{"ativo", false}, {"drive_id", "b!d"}}}}, std::nullopt},
        {{{"sharepoint", {{"ativo", "true"}, {"drive_id", "b!d"}}}}, std::nullopt},
        {{{"sharepoint", {{"ativo", true}, {"drive_id", ""}}}}, std::nullopt},
        {{{"sharepoint", {{"ativo", true}, {"drive_id", 7}}}}, std::nullopt},
        {{{"sharepoint", "sim"}}, std::nullopt},
        {json::object(), std::nullopt},
    };
    for (const auto& caso : casos) {
        const auto sp = SharePoint::daProjecao(caso.projecao, teams);
        // Stops the test on a mismatch, which makes it valid to read caso.esperado below once sp
        // is known to hold a value.
        ASSERT_EQ(sp.has_value(), caso.esperado.has_value()) << caso.projecao.dump();
        if (!sp) continue;
        EXPECT_EQ(sp->driveId, caso.esperado->first);
        EXPECT_EQ(sp->pasta, caso.esperado->second);
        // Compares the pointers: the object must share the client it was given, not hold another
        // one.
        EXPECT_EQ(sp->teams, teams);
    }
}

TEST(SharePoint, Endereco) {
    auto teams = std::make_shared<Teams>(MicrosoftFalsa::configuracao(), nullptr, std::make_shared<RedeCurl>(),
                                         std::make_shared<teste::RelogioDeTeste>());
    const std::string base = "https://graph.microsoft.com/v1.0/drives/b!Ab_9/root:/";
    // Folder and path are split at "/", empty segments are dropped and each remaining one is
    // percent-encoded by its UTF-8 bytes, so "ç" gives %C3%A7. The suffix is added as it is: its
    // ":" stays, while a ":" in a name becomes %3A. Dots are encoded just when they are the whole
    // segment, so "..b" and "..." stay unchanged.
    const struct {
        std::string pasta, caminho, sufixo, fim;
    } casos[] = {
        {"agentes/sub", "a b/c.txt", "", "agentes/sub/a%20b/c.txt"},
        {"/agentes//sub/", "//a b/c.txt/", ":/content", "agentes/sub/a%20b/c.txt:/content"},
        {"agentes", "x:y#z?w&v", "", "agentes/x%3Ay%23z%3Fw%26v"},
        {"agentes", "a-b.c_d~e", "", "agentes/a-b.c_d~e"},
        {"agentes", "ção/é", "", "agentes/%C3%A7%C3%A3o/%C3%A9"},
        // Dot segments name items; a URL parser would otherwise climb out of the folder.
        {"agentes", "../../segredo.txt", "", "agentes/%2E%2E/%2E%2E/segredo.txt"},
        {".", "./a/..b/.../..", "", "%2E/%2E/a/..b/.../%2E%2E"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(SharePoint("b!Ab_9", caso.pasta, teams).endereco(caso.caminho, caso.sufixo), base + caso.fim);
    }
}

TEST(SharePoint, GravaLeEApaga) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    t.logar();
    const SharePoint sp("drive-1", "agentes/sub", t.teams);

    sp.gravar("a b/c.txt", "primeira");
    // The length 8 covers the seven letters and the byte 0xFF, which is not valid UTF-8. The
    // upload must store it unchanged.
    sp.gravar("a b/c.txt", std::string("segunda\xff", 8));  // replaces
    EXPECT_EQ(ms.arquivo("drive-1", "agentes/sub/a b/c.txt"), std::string("segunda\xff", 8));
    // Taken before the first read, because reading also sends requests under this prefix and would
    // change the count.
    const auto gravacoes = pedidosA(ms, "/v1.0/drives/");
    ASSERT_EQ(gravacoes.size(), 2u);
    EXPECT_EQ(gravacoes[0].alvo, "/v1.0/drives/drive-1/root:/agentes/sub/a%20b/c.txt:/content");
    EXPECT_EQ(gravacoes[0].cabecalho("Content-Type"), "application/octet-stream");
    EXPECT_EQ(gravacoes[0].cabecalho("Accept"), "application/json");
    EXPECT_EQ(gravacoes[0].cabecalho("Authorization"), "Bearer acesso-2");

    // The stored byte is still 0xFF, but reading returns text, so it comes back as U+FFFD, the
    // three bytes EF BF BD.
    EXPECT_EQ(sp.ler("a b/c.txt"), "segunda\xEF\xBF\xBD");
    const auto downloads = pedidosA(ms, "/download");
    ASSERT_EQ(downloads.size(), 1u);
    // The download link gets no Authorization header, so the token stays with the Graph requests.
    EXPECT_EQ(downloads[0].cabecalho("Authorization"), std::nullopt);
    // A file that does not exist is an empty result, not a failure.
    EXPECT_EQ(sp.ler("nada.txt"), std::nullopt);

    sp.apagar("a b/c.txt");
    EXPECT_EQ(ms.arquivo("drive-1", "agentes/sub/a b/c.txt"), std::nullopt);
    // Deleting what is already gone counts as done, so the call can be repeated.
    EXPECT_NO_THROW(sp.apagar("a b/c.txt"));  // 404
    EXPECT_EQ(sp.ler("a b/c.txt"), std::nullopt);
    // The 404 answers above must not be taken for passing faults, which would have caused waits.
    EXPECT_TRUE(t.esperas().empty());
}

TEST(SharePoint, RetentativasERecusas) {
    const std::string longo(500, 'z');
    // Answers 429, 502, 503 and 504 are tried again, up to three requests in all with waits of 2
    // and 4, even when Retry-After asks for 60. A 500 fails at once. After the last attempt the
    // error comes from the final answer, here the 429 and not the earlier 502. A body without
    // error.message is quoted as it is, hence "{}". The whole message ends at 400 characters: 28
    // of prefix and 372 of the 500 z's.
    const struct {
        std::vector<RespostaFalsa> respostas;
        std::vector<std::int64_t> esperas;
        std::size_t pedidos;
        std::string erro;  // empty: success
    } casos[] = {
        {{RespostaFalsa::json(201, "{}")}, {}, 1, ""},
        {{RespostaFalsa::json(200, "{}")}, {}, 1, ""},
        {{RespostaFalsa::json(429, "{}").com("Retry-After", "60"), RespostaFalsa::json(503, "{}"), RespostaFalsa::json(200, "{}")},
         {2, 4}, 3, ""},
        {{RespostaFalsa::json(502, "{}"), RespostaFalsa::json(504, "{}"), RespostaFalsa::json(429, R"({"error":{"message":"devagar"}})")},
         {2, 4}, 3, "o SharePoint respondeu 429: devagar"},
        {{RespostaFalsa::json(403, R"({"error":{"message":"Access denied"}})")}, {}, 1,
         std::string("sem permissão no SharePoint (Access denied") + permissao},
        {{RespostaFalsa::json(401, "{}")}, {}, 1, std::string("sem permissão no SharePoint ({}") + permissao},
        {{RespostaFalsa::json(500, "{}")}, {}, 1, "o SharePoint respondeu 500: {}"},
        {{RespostaFalsa::json(400, json{{"error", {{"message", longo}}}}.dump())}, {}, 1,
         ("o SharePoint respondeu 400: " + longo).substr(0, 400)},
    };
    for (const auto& caso : casos) {
        MicrosoftFalsa ms;
        TeamsDeTeste t(ms);
        t.logar();
        // The sequence holds the answers in order, one for each attempt at the same address.
        ms.servidor().responderEmSequencia("PUT", "/v1.0/drives/d/root:/agentes/x.txt:/content", caso.respostas);
        const SharePoint sp("d", "agentes", t.teams);
        if (caso.erro.empty()) {
            EXPECT_NO_THROW(sp.gravar("x.txt", "x"));
        } else {
            EXPECT_EQ(falhaDe([&] { sp.gravar("x.txt", "x"); }), ErroDoTeams(caso.erro));
        }
        // The waits are compared as a whole list, so an extra wait after the last attempt would
        // fail as well.
        EXPECT_EQ(t.esperas(), caso.esperas) << caso.erro;
        EXPECT_EQ(ms.servidor().contagem("PUT", "/v1.0/drives/d/root:/agentes/x.txt:/content"), caso.pedidos);
        EXPECT_EQ(ms.renovacoesPedidas(), 1u);  // one token for all attempts
    }
}

TEST(SharePoint, LeituraFalha) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    t.logar();
    ms.arquivo("d", "agentes/x.txt", "conteúdo");
    const SharePoint sp("d", "agentes", t.teams);

    // The download follows the same retry rule, without the token.
    ms.servidor().responderEmSequencia("GET", "/download", {RespostaFalsa::texto(502, ""), RespostaFalsa::texto(200, "ok")});
    EXPECT_EQ(sp.ler("x.txt"), "ok");
    // One wait for the 502 of the download; finding the item needed no second attempt.
    EXPECT_EQ(t.esperas(), (std::vector<std::int64_t>{2}));
    for (const auto& p : pedidosA(ms, "/download")) EXPECT_EQ(p.cabecalho("Authorization"), std::nullopt);

    // Here the refusal comes from the download and not from the item, and its plain text body
    // becomes the reason in the message.
    ms.servidor().responder("GET", "/download", RespostaFalsa::texto(403, "negado"));
    EXPECT_EQ(falhaDe([&] { sp.ler("x.txt"); }), ErroDoTeams(std::string("sem permissão no SharePoint (negado") + permissao));

    // A missing link, a link that is not a string and a body that is not JSON end in the same
    // error. A link with a space fails as an address. A 410 is an error, although a 404 in the
    // same place would mean no file.
    const std::pair<RespostaFalsa, std::string> itens[] = {
        {RespostaFalsa::json(200, R"({"name":"x.txt"})"), "o SharePoint não informou o endereço de leitura do arquivo"},
        {RespostaFalsa::json(200, R"({"@microsoft.graph.downloadUrl":7})"), "o SharePoint não informou o endereço de leitura do arquivo"},
        {RespostaFalsa::texto(200, "não é JSON"), "o SharePoint não informou o endereço de leitura do arquivo"},
        {RespostaFalsa::json(200, R"({"@microsoft.graph.downloadUrl":"https://a b/c"})"), "endereço do SharePoint inválido"},
        {RespostaFalsa::json(410, R"({"error":{"message":"sumiu"}})"), "o SharePoint respondeu 410: sumiu"},
    };
    for (const auto& [resposta, erro] : itens) {
        ms.servidor().responder("GET", "/v1.0/drives/d/root:/agentes/x.txt", resposta);
        EXPECT_EQ(falhaDe([&] { sp.ler("x.txt"); }), ErroDoTeams(erro));
    }

    // Only a 404 is forgiven when deleting; a 409 is reported, and without another attempt.
    ms.servidor().responder("DELETE", "/v1.0/drives/d/root:/agentes/x.txt", RespostaFalsa::json(409, "{}"));
    EXPECT_EQ(falhaDe([&] { sp.apagar("x.txt"); }), ErroDoTeams("o SharePoint respondeu 409: {}"));
    // A space in the drive id makes the address invalid, whereas a space in the folder or file
    // name is encoded as %20.
    EXPECT_EQ(falhaDe([&] { SharePoint("d d", "agentes", t.teams).apagar("x.txt"); }), ErroDoTeams("endereço do SharePoint inválido"));
}

TEST(SharePoint, ItemAnswerWithAnInvalidByteStillGivesTheFile) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    t.logar();
    ms.arquivo("d", "agentes/x.txt", "conteúdo");
    const SharePoint sp("d", "agentes", t.teams);
    // Points to the fake's own download route for the stored file, with the "/" of the path
    // encoded inside the query.
    const auto link = ms.servidor().endereco("/download?drive=d&caminho=agentes%2Fx.txt");
    // The byte 0xFF in the name is invalid UTF-8, which a strict JSON parse rejects. A bad byte in
    // a field that is not used must not hide the link.
    ms.servidor().responder("GET", "/v1.0/drives/d/root:/agentes/x.txt",
                            RespostaFalsa::json(200, "{\"name\":\"x\xFF.txt\",\"@microsoft.graph.downloadUrl\":\"" + link + "\"}"));
    EXPECT_EQ(sp.ler("x.txt"), "conteúdo");
}

TEST(SharePoint, SemLoginNadaSai) {
    MicrosoftFalsa ms;
    // There is no sign-in here, so the client has no token to send.
    TeamsDeTeste t(ms);
    const SharePoint sp("d", "agentes", t.teams);
    // The token is asked for before the request is made, so the failure says that a login is
    // needed and the server receives nothing for the drive.
    EXPECT_TRUE(falhaDe([&] { sp.gravar("x.txt", "x"); }).loginNecessario());
    EXPECT_TRUE(pedidosA(ms, "/v1.0/drives/").empty());
}

TEST(SharePoint, ArquivoDeConferencia) {
    MicrosoftFalsa ms;
    TeamsDeTeste t(ms);
    t.logar();
    const SharePoint sp("d", "agentes", t.teams);
    // The fraction is dropped, not rounded: 53.9 seconds are written as 53. The hour goes from 12
    // in UTC to 09 at -03:00.
    const auto agora = *Iso8601::ler("2026-03-14T12:26:53.9Z");
    const std::string conteudo = "Gravação conferida em 2026-03-14T09:26:53-03:00\n";  // tests run in America/Sao_Paulo

    // The machine name is used as a path, so "equipe/mac" creates a subfolder and ".txt" goes on
    // the last segment.
    const struct {
        std::string maquina, alvo, chave;
    } casos[] = {
        {"Mac de Ana", "/agentes/zentrivo/conferencia/Mac%20de%20Ana.txt:/content", "agentes/zentrivo/conferencia/Mac de Ana.txt"},
        {"equipe/mac", "/agentes/zentrivo/conferencia/equipe/mac.txt:/content", "agentes/zentrivo/conferencia/equipe/mac.txt"},
        // A name climbing out of the folder stays inside it.
        {"../../../fora", "/agentes/zentrivo/conferencia/%2E%2E/%2E%2E/%2E%2E/fora.txt:/content",
         "agentes/zentrivo/conferencia/../../../fora.txt"},
    };
    for (const auto& caso : casos) {
        // Clears the requests of the previous case, so that the count of one below refers to this
        // case alone.
        ms.servidor().esquecerPedidos();
        sp.testar(caso.maquina, agora);
        const auto pedidos = pedidosA(ms, "/v1.0/drives/");
        ASSERT_EQ(pedidos.size(), 1u);
        // alvo is the encoded form that was sent, while the key on the next line is the decoded
        // path under which the fake stores the file.
        EXPECT_EQ(pedidos[0].alvo, "/v1.0/drives/d/root:" + caso.alvo);
        EXPECT_EQ(ms.arquivo("d", caso.chave), conteudo);
    }
}

TEST(Verificacao, TeamsESharePoint) {
    MicrosoftFalsa ms;
    ms.chat("19:ag@thread.v2", "Agentes");
    ms.chat("19:fi@thread.v2", "Fila AB");
    // The settings name the two chats by title, and the check has to find both titles among the
    // chats of the signed-in account.
    TeamsDeTeste t(ms, MicrosoftFalsa::configuracao({{"agentes", {.nome = "Agentes"}}, {"fila", {.nome = "Fila AB"}}}));
    const SharePoint sp("d", "agentes/projeto", t.teams);
    const std::string naoLogado = "falta o login Microsoft nesta máquina (Entrar na Microsoft)";

    // Without a Teams client the list is empty, even though a SharePoint is given.
    EXPECT_TRUE(Verificacao::teamsESharePoint(nullptr, sp, "mac").empty());
    // A missing login does not throw here: each service reports it in an item of its own, with its
    // name in front.
    EXPECT_EQ(Verificacao::teamsESharePoint(t.teams, sp, "mac"), (std::vector<ItemDaVerificacao>{
                                                                      {"Teams", false, "Teams: " + naoLogado},
                                                                      {"SharePoint", false, "SharePoint: " + naoLogado},
                                                                  }));

    t.logar();
    EXPECT_EQ(Verificacao::teamsESharePoint(t.teams, sp, "mac"),
              (std::vector<ItemDaVerificacao>{
                  {"Teams", true, "Teams: conectado como Ana Souza; chats da fila e dos agentes encontrados"},
                  {"SharePoint", true, "SharePoint: gravação conferida na pasta agentes/projeto"},
              }));
    // The check really writes a file. The test passes no time to it, so just the start and the end
    // of the content can be compared.
    const auto escrito = ms.arquivo("d", "agentes/projeto/zentrivo/conferencia/mac.txt");
    ASSERT_TRUE(escrito);
    EXPECT_TRUE(escrito->starts_with("Gravação conferida em ") && escrito->ends_with("\n")) << *escrito;
    // Without a SharePoint its item is left out and is not reported as failed.
    EXPECT_EQ(Verificacao::teamsESharePoint(t.teams, std::nullopt, "mac").size(), 1u);

    // The path is a pattern, so this refusal applies to writing any file in any drive of the fake.
    ms.servidor().responder("PUT", "/v1.0/drives/.*", RespostaFalsa::json(403, R"({"error":{"message":"Access denied"}})"));
    // A second client on the same fake, which still has just "Agentes" and "Fila AB", so neither
    // configured title is found.
    TeamsDeTeste semChats(ms, MicrosoftFalsa::configuracao({{"agentes", {.nome = "Outro"}}, {"fila", {.nome = "Sumida"}}}));
    semChats.logar();
    // Both missing chats are joined by "; " in the single Teams item, and SharePoint is still
    // checked after Teams has failed.
    EXPECT_EQ(Verificacao::teamsESharePoint(semChats.teams, SharePoint("d", "agentes", semChats.teams), "mac"),
              (std::vector<ItemDaVerificacao>{
                  {"Teams", false,
                   "Teams: a conta logada não é membro de um chat chamado 'Outro'; "
                   "a conta logada não é membro de um chat chamado 'Sumida'"},
                  {"SharePoint", false, std::string("SharePoint: sem permissão no SharePoint (Access denied") + permissao},
              }));
}

}  // namespace
}  // namespace zentrivo

/*
 * Runs the Portal session through its life: starting a sign-in, completing it, pairing the
 * machine, refreshing, resuming, listing projects and signing out. A test fixture joins the
 * session to a fake Portal, a clock that is moved by hand, a network that can be switched off, an
 * in-memory secret store and a history of named rows. Tests act on the session and then check
 * three places: the requests the fake Portal received, the stored secrets and the rows. Scripted
 * answers replace the fake's own replies for the next requests to a route. The concurrency tests
 * hold such an answer back and wait for log lines to fix the order of the threads.
 */
#include "Nucleo/Portal/Sessao.hpp"

#include "Apoio/ApoioDoPortal.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Uuid.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"
#include "Nucleo/Portal/ApiDoPortal.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"

#include <gtest/gtest.h>

#include <future>

namespace zentrivo {

// Lets GoogleTest print a readable result when a comparison fails. It is found through the
// argument's namespace, so it has to stay in zentrivo and outside the unnamed namespace. The last
// branch takes whatever is not one of the three alternatives named before it.
inline void PrintTo(const ResultadoDaEntrada& r, std::ostream* saida) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ResultadoDaEntrada::Entrou>) *saida << "entrou(" << v.nome.value_or("-") << ")";
            else if constexpr (std::is_same_v<T, ResultadoDaEntrada::Recusada>) *saida << "recusada(" << v.texto << ")";
            else if constexpr (std::is_same_v<T, ResultadoDaEntrada::Cancelada>) *saida << "cancelada";
            else *saida << "naoPareada";
        },
        r.valor);
}

namespace {

using nlohmann::json;
using teste::falhaDoPortal;
using teste::PortalFalso;
using teste::RespostaFalsa;
using teste::SessaoDeTeste;

const char* const desconhecido = "Pedido de entrada desconhecido ou vencido. Peça a entrada de novo pelo app.";

// Gives nullopt for a missing row; an existing row is parsed, so comparisons on it do not depend
// on key order or spacing.
std::optional<json> meta(SessaoDeTeste& t, const std::string& nome) {
    auto linha = t.historico->meta(nome);
    if (!linha) return std::nullopt;
    return Json::ler(*linha);
}

// A body that does not parse becomes a null value, which then fails the comparison in the test
// instead of throwing here.
json corpoDe(const teste::PedidoRecebido& p) { return Json::ler(p.corpo).value_or(json()); }

// Copies the matching requests in the order the server lists them, so index 0 is the oldest and
// back() the latest. Counts include the requests made by the sign-in that most tests start with.
std::vector<teste::PedidoRecebido> pedidosA(PortalFalso& portal, std::string_view caminho) {
    std::vector<teste::PedidoRecebido> saida;
    for (auto& p : portal.servidor().pedidos())
        if (p.caminho == caminho) saida.push_back(p);
    return saida;
}

// --- Helpers ---

TEST(Sessao, CleaningDropsControlAndFormatCharactersTrimsAndCutsCharacters) {
    struct Caso {
        std::string entrada;
        std::size_t limite;
        std::string esperado;
    };
    const std::string letras130(130, 'a');
    // Control and format characters vanish without leaving a space, so a tab joins the words
    // around it. The limit counts visible characters, not bytes or code points: with a limit of 2,
    // two letters e with their combining accents stay whole. A cut at 120 keeps 119 letters b and
    // the c. A broken byte becomes U+FFFD, and text with nothing usable ends up empty.
    const Caso casos[] = {
        {"  Estação\tda Ana \n", 120, "Estaçãoda Ana"},
        {"a\u200Bb\u202Ec\u00ADd", 120, "abcd"},
        {letras130, 120, std::string(120, 'a')},
        {std::string(119, 'b') + "c   d", 120, std::string(119, 'b') + "c"},
        {"\u00A0 nome \u2003", 120, "nome"},
        {"e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301"},
        {"ab\xff", 120, "ab\uFFFD"},
        {"\t\n", 120, ""},
    };
    for (const auto& c : casos) EXPECT_EQ(ApiDoPortal::limpo(c.entrada, c.limite), c.esperado) << c.entrada;
}

TEST(Sessao, FingerprintRandomTextAndChallenge) {
    // The fingerprint is the first 12 hexadecimal digits of the SHA-256 of the text. The challenge
    // is the whole digest in base64url without padding.
    EXPECT_EQ(ApiDoPortal::marca("abc"), "ba7816bf8f01");
    EXPECT_EQ(ApiDoPortal::desafio("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Unpadded base64url carries 6 bits per character, so 24 bytes give 32 characters, 32 bytes
    // give 43 (256 / 6, rounded up) and 48 give 64.
    for (auto [bytes, tamanho] : {std::pair{24u, 32u}, {32u, 43u}, {48u, 64u}}) {
        const auto texto = ApiDoPortal::aleatorio(bytes);
        EXPECT_TRUE(teste::base64url(texto, tamanho)) << texto;
    }
    EXPECT_NE(ApiDoPortal::aleatorio(24), ApiDoPortal::aleatorio(24));
}

TEST(Sessao, SystemTextIsLinuxWithTheKernelsMajorAndMinor) {
    // Only the first two numbers are kept, so a patch level or distribution suffix never shows.
    // Without a minor number the version is left out altogether.
    EXPECT_EQ(Sessao::sistema("6.1.0-18-amd64"), "Linux 6.1");
    EXPECT_EQ(Sessao::sistema("5.15.153.1-microsoft-standard-WSL2"), "Linux 5.15");
    EXPECT_EQ(Sessao::sistema("6"), "Linux");
    EXPECT_EQ(Sessao::sistema(""), "Linux");
    // Without an argument the text depends on the system running the test, so only its start can
    // be checked.
    EXPECT_TRUE(Sessao::sistema().starts_with("Linux")) << Sessao::sistema();
}

// --- Construction and the authorization address ---

TEST(Sessao, PortalAddressMustBeHttps) {
    SessaoDeTeste t;
    // The address is checked while the session is being built, so each attempt needs a new object.
    auto criar = [&](std::string portal) {
        return std::make_unique<Sessao>(std::move(portal), "estacao", t.pasta.caminho(), "1", std::nullopt, t.cofre, t.historico,
                                        t.rede, t.relogio, [] { return std::string("h"); });
    };
    // The scheme is compared without regard to case.
    EXPECT_NO_THROW(criar("HTTPS://portal.exemplo.com"));
    for (const char* ruim : {"http://portal.exemplo.com", "portal.exemplo.com", "https://", "https://portal exemplo.com"})
        EXPECT_EQ(falhaDoPortal([&] { criar(ruim); }), ErroDoPortal("o endereço do Portal precisa começar com https://")) << ruim;
}

TEST(Sessao, AuthorizationAddressCarriesTheSixItemsInOrder) {
    // The tab and outer spaces in the device name show that it is cleaned before it goes into the
    // address.
    SessaoDeTeste t(std::nullopt, "  Estação\tda Ana ");
    const std::string url = t->comecar(5123);
    EXPECT_TRUE(url.starts_with(t.portal.endereco() + "/aplicativo/autorizar?")) << url;
    const auto itens = teste::itensDaUrl(url);
    ASSERT_EQ(itens.size(), 6u);
    const std::vector<std::string> nomes{"aplicativo", "dispositivo", "redirect_uri", "code_challenge", "code_challenge_method", "state"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(itens[i].first, nomes[i]);
    EXPECT_EQ(itens[0].second, "zentrivo");
    EXPECT_EQ(itens[1].second, "Estaçãoda Ana");
    // The port is the one handed to comecar, so the return address points at the local listener.
    EXPECT_EQ(itens[2].second, "http://127.0.0.1:5123/retorno");
    EXPECT_EQ(itens[3].second.size(), 43u);
    EXPECT_EQ(itens[4].second, "S256");
    EXPECT_EQ(itens[5].second.size(), 32u);
    // The device name still has a space inside after cleaning, so this shows that the values are
    // encoded.
    EXPECT_EQ(url.find(' '), std::string::npos);
}

// --- Completing a sign-in ---

TEST(Sessao, ReturnStateServesOnceAndForAtMostSixHundredSeconds) {
    SessaoDeTeste t;
    // Starts a sign-in and has the fake Portal issue a code bound to that challenge and return
    // address. The state and the code can then be returned in whatever combination a test needs.
    auto pedir = [&] {
        auto itens = teste::itensDaUrl(t->comecar(4321));
        std::map<std::string, std::string> m(itens.begin(), itens.end());
        return std::pair{m["state"], t.portal.autorizar(m["code_challenge"], m["redirect_uri"])};
    };

    auto [estado, codigo] = pedir();
    // The error counts even though a valid code comes with it, and the cancelled return uses up
    // its state: the next line offers the same pair again and is told that the request is unknown.
    EXPECT_EQ(t->concluir({{"state", estado}, {"error", "access_denied"}, {"code", codigo}}), ResultadoDaEntrada::cancelada());
    EXPECT_EQ(falhaDoPortal([&] { t->concluir({{"state", estado}, {"code", codigo}}); }), ErroDoPortal(desconhecido));
    EXPECT_EQ(falhaDoPortal([&] { t->concluir({{"code", codigo}}); }), ErroDoPortal(desconhecido));

    auto [velho, codigoVelho] = pedir();
    // The limit is inclusive: 601 seconds is too late here, while the return after exactly 600
    // seconds further down still signs in.
    t.relogio->avancar(std::chrono::seconds(601));
    EXPECT_EQ(falhaDoPortal([&] { t->concluir({{"state", velho}, {"code", codigoVelho}}); }), ErroDoPortal(desconhecido));

    auto [semCodigo, ignorado] = pedir();
    EXPECT_EQ(falhaDoPortal([&] { t->concluir({{"state", semCodigo}, {"code", ""}}); }),
              ErroDoPortal("O Portal não devolveu o código. Peça a entrada de novo pelo app."));

    auto [noLimite, codigoNoLimite] = pedir();
    t.relogio->avancar(std::chrono::seconds(600));
    EXPECT_EQ(t->concluir({{"state", noLimite}, {"code", codigoNoLimite}}), ResultadoDaEntrada::entrou("Ana Souza"));
    // One exchange in the whole test means that the cancelled, unknown, late and codeless returns
    // were settled locally, without asking the Portal.
    EXPECT_TRUE(pedidosA(t.portal, PortalFalso::rotaDoToken).size() == 1u);
}

TEST(Sessao, SignInExchangesTheCodePairsTheMachineAndKeepsTheRefreshTokenOnlyInTheStore) {
    SessaoDeTeste t;
    // The row starts with an unrelated member and an old grant, to show that pairing replaces
    // concessao as a whole and keeps everything else.
    t.historico->meta("portal_ligacao", R"({"outra":1,"concessao":{"ate":"velho","token":"x"}})");
    EXPECT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
    EXPECT_TRUE(t->conectada());
    EXPECT_EQ(t->nome(), "Ana Souza");
    EXPECT_EQ(t->recusa(), std::nullopt);

    const auto trocas = pedidosA(t.portal, PortalFalso::rotaDoToken);
    ASSERT_EQ(trocas.size(), 1u);
    const json corpo = corpoDe(trocas[0]);
    EXPECT_EQ(corpo["tipo"], "codigo");
    EXPECT_EQ(corpo["redirect_uri"], "http://127.0.0.1:4321/retorno");
    EXPECT_EQ(corpo["hostname"], "host-teste");
    EXPECT_EQ(corpo["versao"], "1.4.2");
    EXPECT_EQ(corpo["projeto"], "ABC");
    EXPECT_TRUE(corpo["sistema"].get<std::string>().starts_with("Linux"));
    EXPECT_EQ(corpo["instancia"], t->instancia());
    // At this point there is no access token yet, so the exchange goes out without an
    // Authorization header.
    EXPECT_EQ(trocas[0].cabecalho("Authorization"), std::nullopt);

    // The rows hold this short fingerprint in place of the credential, which is enough to tell
    // later whether the stored credential is still the paired one.
    const std::string token = ApiDoPortal::marca(t.portal.credencial());
    // Comparing the whole store shows that the credential and the refresh token are the only
    // secrets kept; the access token is not among them.
    EXPECT_EQ(t.cofre->itens(), (std::map<std::string, std::string, std::less<>>{
                                    {"velquora-portal", t.portal.credencial()}, {"velquora-sessao-do-aplicativo", "renovacao-2"}}));
    // This row is compared as text, which also pins the order of its keys and the sorted scopes.
    EXPECT_EQ(t.historico->meta("portal_pareamento"),
              R"({"escopos":["eventos:enviar","maquina:entrada","projeto:ler","prompts:ler","segredos:ler"],"maquina":")" +
                  std::string(PortalFalso::dispositivo) + R"(","token":")" + token + "\"}");
    EXPECT_EQ(meta(t, "portal_ligacao"), json({{"outra", 1}, {"concessao", {{"ate", "2027-06-30T12:00:00Z"}, {"token", token}}}}));
    EXPECT_TRUE(t->pareamentoValido());
    // No token or credential in files or rows of the data folder.
    for (const auto& linha : {t.historico->meta("portal_pareamento"), t.historico->meta("portal_ligacao")})
        EXPECT_EQ(linha->find("vq_"), std::string::npos);
}

TEST(Sessao, ExchangeRefusalsForgetTheSessionWhileA401KeepsIt) {
    for (int status : {400, 403, 409, 401}) {
        SessaoDeTeste t;
        // The second sign-in is the one refused, so there is an existing session and pairing to
        // lose.
        ASSERT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
        const std::string longa = "  Recusado:\tsem\u200B acesso " + std::string(400, 'x');
        t.portal.roteiro("POST", PortalFalso::rotaDoToken, {RespostaFalsa::json(status, json{{"message", longa}}.dump())});
        if (status == 401) {
            // A 401 is thrown as an error with the Portal's text unchanged, and the earlier
            // session stays usable. The other statuses are returned as a refusal with the text
            // cleaned and cut to 300 characters.
            EXPECT_EQ(falhaDoPortal([&] { t.entrarSemNavegador(); }), ErroDoPortal(longa, 401));
            EXPECT_TRUE(t->conectada());
            EXPECT_TRUE(t.cofre->obter(Sessao::itemDaSessao));
            EXPECT_EQ(t->recusa(), std::nullopt);
            continue;
        }
        const std::string esperado = ApiDoPortal::limpo(longa, 300);
        // The tab and the zero-width space are gone while the plain spaces between words remain,
        // which gives exactly these 22 characters.
        EXPECT_EQ(esperado.substr(0, 22), "Recusado:sem acesso xx");
        EXPECT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::recusada(esperado)) << status;
        EXPECT_FALSE(t->conectada());
        EXPECT_EQ(t->recusa(), esperado);
        EXPECT_EQ(t.cofre->obter(Sessao::itemDaSessao), std::nullopt);
        // The pairing row is emptied to an object and not removed, which is enough to make the
        // pairing test fail.
        EXPECT_EQ(t.historico->meta("portal_pareamento"), "{}");
        EXPECT_FALSE(t->pareamentoValido());
    }
}

TEST(Sessao, AnswerWithoutThisMachinesCredentialIsNotPaired) {
    // In turn: no block, a text in its place, a credential for another device name, one without
    // the vq_ prefix, and a block without a credential.
    const json blocos[] = {
        nullptr,
        "vq_texto",
        {{"credencial", "vq_x"}, {"nome", "ESTACAO-TESTE"}},
        {{"credencial", "xx_x"}, {"nome", PortalFalso::dispositivo}},
        {{"nome", PortalFalso::dispositivo}},
    };
    for (const auto& bloco : blocos) {
        SessaoDeTeste t;
        t.portal.maquina(bloco);
        EXPECT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::naoPareada()) << bloco.dump();
        EXPECT_FALSE(t->conectada());
        // The exchange itself succeeded, but without a usable credential not even the refresh
        // token is stored.
        EXPECT_TRUE(t.cofre->itens().empty()) << bloco.dump();
    }
}

TEST(Sessao, PairingWithoutGrantEndLeavesTheLinkRowAlone) {
    SessaoDeTeste t;
    t.portal.maquina({{"credencial", "vq_sem-validade"}, {"nome", PortalFalso::dispositivo}});
    t.historico->meta("portal_ligacao", R"({"registrada":true})");
    EXPECT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
    // The row is compared as text: with no end date to record, it is not rewritten at all.
    EXPECT_EQ(t.historico->meta("portal_ligacao"), R"({"registrada":true})");
    EXPECT_TRUE(t->pareamentoValido());
}

TEST(Sessao, AnswerWithoutTheSessionFailsButKeepsThePairing) {
    SessaoDeTeste t;
    // The machine block is good and only the refresh token is missing. The call fails, yet the
    // pairing from the same answer remains valid, so the credential is not lost with the session.
    const json semRenovacao = {{"acesso", "a"}, {"maquina", {{"credencial", "vq_1"}, {"nome", PortalFalso::dispositivo}}}};
    t.portal.roteiro("POST", PortalFalso::rotaDoToken, {RespostaFalsa::json(200, semRenovacao.dump())});
    EXPECT_EQ(falhaDoPortal([&] { t.entrarSemNavegador(); }), ErroDoPortal("resposta do Portal sem a sessão"));
    EXPECT_FALSE(t->conectada());
    EXPECT_TRUE(t->pareamentoValido());
    EXPECT_EQ(t.cofre->obter(Sessao::itemDaSessao), std::nullopt);
}

TEST(Sessao, PairingTestComparesScopesAsASetTheDeviceAndTheFingerprint) {
    SessaoDeTeste t;
    t.cofre->guardar(Sessao::itemDaMaquina, "vq_abc");
    const std::string token = ApiDoPortal::marca("vq_abc");
    // An empty marca stands for the fingerprint of the credential now in the store, so a case
    // names only the part it gets wrong.
    auto linha = [&](json escopos, std::string maquina = PortalFalso::dispositivo, std::string marca = "") {
        return json{{"escopos", std::move(escopos)}, {"maquina", maquina}, {"token", marca.empty() ? token : marca}}.dump();
    };
    const json todos = {"eventos:enviar", "maquina:entrada", "projeto:ler", "prompts:ler", "segredos:ler"};
    const json trocados = {"segredos:ler", "prompts:ler", "eventos:enviar", "projeto:ler", "maquina:entrada"};
    json seis = todos;
    seis.push_back("extra:ler");
    json quatro = todos;
    // Removes the fifth scope, segredos:ler. With prompts:ler added again, repetido has five
    // entries but only four different ones, so counting entries would wrongly accept it.
    quatro.erase(4);
    json repetido = quatro;
    repetido.push_back("prompts:ler");
    struct Caso {
        std::string linha;
        bool valido;
    };
    const Caso casos[] = {
        {linha(todos), true},
        {linha(trocados), true},
        {linha(seis), false},
        {linha(quatro), false},
        {linha(repetido), false},
        {linha({"eventos:enviar", 1, "projeto:ler", "prompts:ler", "segredos:ler"}), false},
        {linha(todos, "Estacao-teste"), false},
        {linha(todos, PortalFalso::dispositivo, ApiDoPortal::marca("vq_outra")), false},
        {"{}", false},
        {"[]", false},
    };
    for (const auto& c : casos) {
        t.historico->meta("portal_pareamento", c.linha);
        EXPECT_EQ(t->pareamentoValido(), c.valido) << c.linha;
    }
    t.historico->meta("portal_pareamento", linha(todos));
    // The row is valid again here, and only the credential in the store changes. The fingerprints
    // no longer agree, so the pairing ends without the row being touched.
    t.cofre->guardar(Sessao::itemDaMaquina, "vq_trocada");
    EXPECT_FALSE(t->pareamentoValido());
}

// --- Machine fields ---

TEST(Sessao, InstallationIdIsKeptTrimmedAndReplacedWhenDamaged) {
    SessaoDeTeste t;
    const auto arquivo = t.pasta / "dados" / "instancia";
    const std::string primeiro = t->instancia();
    // The id is a UUID in lower case, 36 characters with its hyphens. It is written with a line
    // break at the end, which reading trims off again.
    EXPECT_TRUE(Uuid::deTexto(primeiro) && primeiro.size() == 36 && primeiro.find_first_of("ABCDEF") == std::string::npos) << primeiro;
    EXPECT_EQ(teste::PastaTemporaria::ler(arquivo), primeiro + "\n");
    EXPECT_EQ(t->instancia(), primeiro);

    // A stored id does not have to be a UUID: text that is clean after trimming is kept as it
    // stands.
    t.pasta.escrever("dados/instancia", "  id-guardado\n\n\n");
    EXPECT_EQ(t->instancia(), "id-guardado");
    // A control character inside, nothing but blanks, or invalid UTF-8 counts as damage. The new
    // id has to reach the file as well, or the installation would get another identity on each
    // start.
    for (const char* danificado : {"id\tguardado", "", " \n", "id\xff"}) {
        t.pasta.escrever("dados/instancia", danificado);
        const std::string novo = t->instancia();
        EXPECT_EQ(novo.size(), 36u) << danificado;
        EXPECT_EQ(teste::PastaTemporaria::ler(arquivo), novo + "\n");
    }
}

// A file that exists but cannot be read is not taken as missing: replacing it would give this
// installation a new identity. The sign-in that needs it fails before asking the Portal.
TEST(Sessao, UnreadableInstallationIdFailsAndIsLeftAlone) {
    SessaoDeTeste t;
    const auto arquivo = t.pasta / "dados" / "instancia";
    std::filesystem::create_directories(arquivo.parent_path());
    std::filesystem::create_symlink("instancia", arquivo);  // a link to itself: ELOOP, even for root
    EXPECT_THROW(t->instancia(), std::filesystem::filesystem_error);
    EXPECT_THROW(t.entrarSemNavegador(), std::filesystem::filesystem_error);
    EXPECT_TRUE(pedidosA(t.portal, PortalFalso::rotaDoToken).empty());
    EXPECT_TRUE(std::filesystem::is_symlink(arquivo));
    EXPECT_EQ(std::filesystem::read_symlink(arquivo), "instancia");
}

TEST(Sessao, MachineFieldsFallBackToTheDeviceNameAndLeaveAnEmptyProjectOut) {
    // The project and the host name both clean down to nothing. The host falls back to the device
    // name, while the project has no substitute and its field is dropped.
    SessaoDeTeste t("  \u200B ");
    t.host = "\t\u200B ";
    const auto campos = t->dadosDaMaquina();
    EXPECT_EQ(campos.at("hostname"), PortalFalso::dispositivo);
    EXPECT_EQ(campos.at("versao"), "1.4.2");
    EXPECT_FALSE(campos.contains("projeto"));
    EXPECT_EQ(campos.size(), 4u);
}

// --- Project list ---

TEST(Sessao, ProjectListReadsKeysAsTextAndSkipsTheRest) {
    SessaoDeTeste t;
    ASSERT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
    t.portal.projetos(json::parse(R"([{"chave":7},{"chave":"K","nome":""},{"nome":"sem chave"},"solto",{"chave":""},{"chave":true}])"));
    // The numeric key 7 is read as "7", and a missing or empty name falls back to the key. Entries
    // without a key, with an empty or boolean one, or that are not objects are skipped.
    EXPECT_EQ(t->projetos(), (std::vector<ProjetoDaPessoa>{{"7", "7"}, {"K", "K"}}));
    const auto pedidos = pedidosA(t.portal, PortalFalso::rotaDosProjetos);
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].cabecalho("Authorization"), "Bearer acesso-2");

    // The list may also come wrapped in an object under "projetos"; an empty one is a valid
    // answer.
    t.portal.projetos(json{{"projetos", json::array()}});
    EXPECT_TRUE(t->projetos().empty());

    // An answer that is not JSON is reported by its status alone, so no HTML reaches the user; a
    // JSON answer gives its message.
    t.portal.roteiro("GET", PortalFalso::rotaDosProjetos,
                     {RespostaFalsa::texto(403, "<html>proibido</html>"), RespostaFalsa::json(401, R"({"message":"expirou"})")});
    EXPECT_EQ(falhaDoPortal([&] { t->projetos(); }), ErroDoPortal("HTTP 403", 403));
    EXPECT_EQ(falhaDoPortal([&] { t->projetos(); }), ErroDoPortal("expirou", 401));
    // Unlike a 401 on a refresh, a 401 on the list does not end the session.
    EXPECT_TRUE(t->conectada());
}

TEST(Sessao, ProjectListRefreshesAnExpiredTokenFirstAndNeedsASession) {
    SessaoDeTeste t;
    EXPECT_EQ(falhaDoPortal([&] { t->projetos(); }), ErroDoPortal("entre pelo Portal para ver os seus projetos"));

    ASSERT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
    // At 3569 seconds the access token is still used as it is, and the only token request is the
    // one from the sign-in. One second later, at 3570, the list refreshes it first.
    t.relogio->avancar(std::chrono::seconds(3569));
    t->projetos();
    EXPECT_EQ(pedidosA(t.portal, PortalFalso::rotaDoToken).size(), 1u);
    t.relogio->avancar(std::chrono::seconds(1));
    t->projetos();
    const auto tokens = pedidosA(t.portal, PortalFalso::rotaDoToken);
    ASSERT_EQ(tokens.size(), 2u);
    // A refresh sends nothing but its kind and the stored refresh token; the machine fields belong
    // to the code exchange.
    EXPECT_EQ(corpoDe(tokens[1]), json({{"tipo", "renovacao"}, {"renovacao", "renovacao-2"}}));
    EXPECT_EQ(pedidosA(t.portal, PortalFalso::rotaDosProjetos).back().cabecalho("Authorization"), "Bearer acesso-3");

    // Without "prazo" the token counts as expired at once.
    t.portal.prazo(nullptr);
    // The explicit refresh is the third token request. The token it brings has no lifetime, so the
    // list right after it makes the fourth.
    t->renovar();
    t->projetos();
    EXPECT_EQ(pedidosA(t.portal, PortalFalso::rotaDoToken).size(), 4u);
}

// --- Refresh and resume ---

TEST(Sessao, RefreshAnswered401ForgetsTheSessionOtherFailuresKeepIt) {
    SessaoDeTeste t;
    ASSERT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
    t.portal.roteiro("POST", PortalFalso::rotaDoToken, {RespostaFalsa::json(500, R"({"message":"falhou"})")});
    EXPECT_EQ(falhaDoPortal([&] { t->renovar(); }), ErroDoPortal("falhou", 500));
    EXPECT_TRUE(t->conectada());
    // Without network the error carries no status, which sets it apart from an answer of the
    // Portal.
    t.rede->ligar(false);
    EXPECT_EQ(falhaDoPortal([&] { t->renovar(); }), ErroDoPortal("sem rede: Portal inacessível"));
    EXPECT_TRUE(t->conectada());
    t.rede->ligar(true);

    t.portal.revogarRenovacoes();
    // Only this 401 says that the refresh token itself is no longer good, so the session is
    // dropped. The machine's credential is independent of it and stays in the store.
    EXPECT_EQ(falhaDoPortal([&] { t->renovar(); }), ErroDoPortal("sessão inválida", 401));
    EXPECT_FALSE(t->conectada());
    EXPECT_EQ(t.cofre->obter(Sessao::itemDaSessao), std::nullopt);
    EXPECT_EQ(t.cofre->obter(Sessao::itemDaMaquina), t.portal.credencial());
    // With no session left there is nothing to refresh: the call gives nullopt and does not throw.
    EXPECT_EQ(t->renovar(), std::nullopt);
}

TEST(Sessao, ResumeAfterARestartWithoutNetworkCountsAsSignedIn) {
    SessaoDeTeste t;
    ASSERT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
    // A second object on the same folder, store and history has only what was saved, just as after
    // a restart of the app.
    auto reiniciada = std::make_unique<Sessao>(t.portal.endereco(), PortalFalso::dispositivo, t.pasta / "dados", "1.4.2", "ABC",
                                               t.cofre, t.historico, t.rede, t.relogio, [] { return std::string("h"); });
    t.rede->ligar(false);
    EXPECT_TRUE(reiniciada->retomar());
    // The person's name is not stored; it comes with a refresh answer, so it stays unknown until
    // the network is back.
    EXPECT_EQ(reiniciada->nome(), std::nullopt);
    t.rede->ligar(true);
    EXPECT_TRUE(reiniciada->retomar());
    EXPECT_EQ(reiniciada->nome(), "Ana Souza");

    // A refresh token without a valid pairing is dropped.
    t.historico->meta("portal_pareamento", "{}");
    EXPECT_FALSE(reiniciada->retomar());
    EXPECT_EQ(t.cofre->obter(Sessao::itemDaSessao), std::nullopt);
}

TEST(Sessao, TwoConcurrentRefreshesSendOneRequestAndShareTheResult) {
    // Sharing has to hold for both outcomes: the waiting caller gets the same name or the same
    // error as the one that sent the request.
    for (bool falha : {false, true}) {
        SessaoDeTeste t;
        ASSERT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
        Registro::Captura captura;
        RespostaFalsa resposta = falha ? RespostaFalsa::json(503, R"({"message":"ocupado"})")
                                       : RespostaFalsa::json(200, R"({"acesso":"novo","renovacao":"r2","prazo":60,"nome":"Bia"})");
        // The server holds this answer until liberar is called, which keeps the first refresh in
        // flight while the second one starts.
        resposta.segurar = true;
        t.portal.roteiro("POST", PortalFalso::rotaDoToken, {resposta});

        auto primeiro = std::async(std::launch::async, [&] { return t->renovar(); });
        // The sign-in made the first token request, so the second one is this refresh reaching the
        // server.
        ASSERT_TRUE(t.portal.servidor().esperarPedidos(2, std::chrono::seconds(10), PortalFalso::rotaDoToken));
        auto segundo = std::async(std::launch::async, [&] { return t->renovar(); });
        // The log line proves that the second caller has found the refresh under way. Releasing
        // the answer earlier could let the first one finish, and the second would then send its
        // own request.
        ASSERT_TRUE(teste::esperarRegistro(captura, "renovação em curso"));
        t.portal.servidor().liberar();

        if (falha) {
            EXPECT_EQ(falhaDoPortal([&] { primeiro.get(); }), ErroDoPortal("ocupado", 503));
            EXPECT_EQ(falhaDoPortal([&] { segundo.get(); }), ErroDoPortal("ocupado", 503));
        } else {
            EXPECT_EQ(primeiro.get(), "Bia");
            EXPECT_EQ(segundo.get(), "Bia");
        }
        // One request from the sign-in and one for both refreshes.
        EXPECT_EQ(pedidosA(t.portal, PortalFalso::rotaDoToken).size(), 2u);
    }
}

// --- Sign-out ---

TEST(Sessao, SignOutTellsThePortalAndForgetsSessionAndProject) {
    SessaoDeTeste t;
    ASSERT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
    ProjetoPortal::gravar(t.pasta / "dados" / std::string(ProjetoPortal::arquivo), {{"projeto", "ABC"}});
    t.cofre->guardar(ProjetoPortal::itemDoJira, "jira");
    const auto geracao = ProjetoPortal::geracao(t.pasta / "dados");

    EXPECT_EQ(t->sair(), "Você saiu da conta neste app.");
    // The sign-out has to reach the Portal with the access token before it is forgotten locally.
    EXPECT_EQ(t.portal.saidas(), std::vector<std::string>{"acesso-2"});
    const auto saidas = pedidosA(t.portal, PortalFalso::rotaDeSaida);
    ASSERT_EQ(saidas.size(), 1u);
    EXPECT_EQ(saidas[0].corpo, "{}");
    EXPECT_FALSE(t->conectada());
    EXPECT_EQ(t->nome(), std::nullopt);
    EXPECT_EQ(ProjetoPortal::projetoAtual(t.pasta / "dados"), std::nullopt);
    EXPECT_EQ(ProjetoPortal::geracao(t.pasta / "dados"), geracao + 1);
    // The credential, its grant and the installation id stay.
    EXPECT_EQ(t.cofre->itens(), (std::map<std::string, std::string, std::less<>>{{"velquora-portal", t.portal.credencial()}}));
    EXPECT_NE(meta(t, "portal_ligacao")->value("concessao", json()), json());
    EXPECT_TRUE(std::filesystem::exists(t.pasta / "dados" / "instancia"));
    EXPECT_EQ(t.historico->meta("portal_pareamento"), "{}");

    // Nothing stored: nothing sent.
    EXPECT_EQ(t->sair(), "Você saiu da conta neste app.");
    EXPECT_EQ(pedidosA(t.portal, PortalFalso::rotaDeSaida).size(), 1u);
}

TEST(Sessao, SignOutWithAnExpiredTokenRefreshesFirst) {
    SessaoDeTeste t;
    ASSERT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
    // After 4000 seconds the access token has expired, so the Portal sees acesso-3 from a new
    // refresh and not acesso-2.
    t.relogio->avancar(std::chrono::seconds(4000));
    EXPECT_EQ(t->sair(), "Você saiu da conta neste app.");
    EXPECT_EQ(t.portal.saidas(), std::vector<std::string>{"acesso-3"});
}

TEST(Sessao, SignOutWithoutNetworkStillForgetsAndSaysWhy) {
    SessaoDeTeste t;
    ASSERT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
    ProjetoPortal::gravar(t.pasta / "dados" / std::string(ProjetoPortal::arquivo), {{"projeto", "ABC"}});
    t.rede->ligar(false);
    // The local state is forgotten even though the Portal could not be told; the text gives the
    // reason and says how the remote session ends.
    EXPECT_EQ(t->sair(), "Você saiu da conta neste app. O Portal não respondeu (sem rede: Portal inacessível); a sessão some "
                         "sozinha em 30 dias ou em Minhas sessões, no Portal.");
    EXPECT_FALSE(t->conectada());
    EXPECT_EQ(t.cofre->obter(Sessao::itemDaSessao), std::nullopt);
    EXPECT_EQ(ProjetoPortal::projetoAtual(t.pasta / "dados"), std::nullopt);

    // A 401 on the sign-out adds no notice; another status does, with its text form.
    for (auto [status, aviso] : {std::pair{401, ""}, {500, " O Portal não respondeu (500 quebrou); a sessão some sozinha em 30 dias ou "
                                                           "em Minhas sessões, no Portal."}}) {
        t.rede->ligar(true);
        // Each round signs in again, because the sign-out before it removed the session.
        ASSERT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
        t.portal.roteiro("POST", PortalFalso::rotaDeSaida, {RespostaFalsa::json(status, R"({"message":"quebrou"})")});
        EXPECT_EQ(t->sair(), std::string("Você saiu da conta neste app.") + aviso);
        EXPECT_FALSE(t->conectada());
    }
}

TEST(Sessao, SignOutDuringARefreshKeepsNothingOfItsAnswer) {
    SessaoDeTeste t;
    ASSERT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
    // With the token expired, the sign-out needs a refresh of its own while the other one is still
    // in flight.
    t.relogio->avancar(std::chrono::seconds(4000));
    Registro::Captura captura;
    RespostaFalsa atrasada = RespostaFalsa::json(200, R"({"acesso":"do-voo","renovacao":"renovacao-do-voo","prazo":3600,"nome":"Voo"})");
    atrasada.segurar = true;
    t.portal.roteiro("POST", PortalFalso::rotaDoToken, {atrasada});

    auto renovacao = std::async(std::launch::async, [&] { return t->renovar(); });
    ASSERT_TRUE(t.portal.servidor().esperarPedidos(2, std::chrono::seconds(10), PortalFalso::rotaDoToken));
    auto saida = std::async(std::launch::async, [&] { return t->sair(); });
    // Waiting for this line makes sure that the sign-out has begun before the held answer arrives;
    // otherwise the refresh could simply finish first.
    ASSERT_TRUE(teste::esperarRegistro(captura, "saída aguarda a renovação em curso"));
    t.portal.servidor().liberar();

    // The late answer was a success and carried a name, but the sign-out came in between, so the
    // caller gets no name.
    EXPECT_EQ(renovacao.get(), std::nullopt);
    EXPECT_EQ(saida.get(), "Você saiu da conta neste app.");
    // The sign-out refreshed on its own and signed out with that token, never the one in flight.
    const auto saidas = pedidosA(t.portal, PortalFalso::rotaDeSaida);
    ASSERT_EQ(saidas.size(), 1u);
    EXPECT_NE(saidas[0].cabecalho("Authorization"), "Bearer do-voo");
    EXPECT_FALSE(t->conectada());
    EXPECT_EQ(t->nome(), std::nullopt);
    // The refresh token from the late answer must not be stored either, or the next start would
    // resume a session the user has left.
    EXPECT_EQ(t.cofre->obter(Sessao::itemDaSessao), std::nullopt);
}

TEST(Sessao, EmptyAnswerOfASuccessfulPostIsAnEmptyObject) {
    SessaoDeTeste t;
    ASSERT_EQ(t.entrarSemNavegador(), ResultadoDaEntrada::entrou("Ana Souza"));
    // A 204 has no body to parse. The sign-out must take it as success, so the text comes without
    // the notice about the Portal.
    t.portal.roteiro("POST", PortalFalso::rotaDeSaida, {RespostaFalsa::texto(204, "")});
    EXPECT_EQ(t->sair(), "Você saiu da conta neste app.");
}

}  // namespace
}  // namespace zentrivo

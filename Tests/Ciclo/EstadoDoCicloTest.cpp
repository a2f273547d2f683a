/*
 * Checks the store that keeps the cycle's state in one file, "ciclo.json": failure counts per
 * card, pauses of tools and of the machine, agent counts, chat reading and the replies given
 * during a pause. The object reads the file when it is built, and the first change is what creates
 * or replaces it. The tests look at the same data from three sides: the getters, the bytes on
 * disk, and the pair `codificar` and `decodificar`, with a JSON tree as the reference for the byte
 * form. Because that form is fixed, with sorted keys and absent members left out, whole files are
 * compared as plain text.
 */
#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Base/Iso8601.hpp"
#include "Nucleo/Base/JsonDireto.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/EstadoDoCiclo.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemporaria;

// `texto` must be a date that `Iso8601::ler` accepts, since the result is dereferenced directly.
Instante em(const std::string& texto) { return *Iso8601::ler(texto); }

// Gives the permission bits alone; the mask 07777 drops the file type that `st_mode` also holds.
// `lstat` does not follow links, so a link in the file's place would show its own mode.
unsigned modo(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Every kind of member, written by hand in the file's own form: sorted keys everywhere, "/"
// escaped, whole-second UTC dates, optional members left out where absent.
const std::string golden =
    R"({"agentes":{"claude":2,"codex":0,"grok":1},)"
    R"("cards":{"AB-1":{"analise":"{\"resumo\":\"a\/b\"}","falhas":1,"falhasDev":0,"falhasPorPapel":{"revisor":2,"ux":1},"marca":"9f1c","publicada":true},)"
    R"("AB-2":{"falhas":0,"falhasDev":3,"publicada":false}},)"
    R"("janelas":[{"ate":"2026-03-20T13:00:00Z","de":"2026-03-20T12:00:00Z"}],)"
    R"("leitura":{"desde":"2026-03-20T12:30:00Z","ids":["1700000000001"],"tentativas":{"":1,"1700000000002":2}},)"
    R"("pausada":{"em":"2026-03-21T08:00:00Z","motivo":"manuten\u00e7\u00e3o \/ rede","por":"portal"},)"
    R"("pausas":{"claude":"2026-03-21T10:00:00Z","codex":"2026-03-19T10:00:00Z"},)"
    R"("respostasDaPausa":[{"mensagem":{"aprovador":true,"chave":"AB-1","decisao":"autorizar","em":"2026-03-21T08:05:00Z",)"
    R"("email":"ana@exemplo.com","id":"1700000000003","nome":"Ana","texto":"AB-1 aprovado","validador":false},)"
    R"("situacao":"pendente","tentativas":0}]})";

// The writer puts non-ASCII text as UTF-8; the golden file above spells two characters as
// escapes, which read back the same and are written as UTF-8.
std::string comoEscrito(std::string texto) {
    const std::string escapado = "manuten\\u00e7\\u00e3o";
    texto.replace(texto.find(escapado), escapado.size(), "manutenção");
    return texto;
}

// The getters show that the members were understood, and the bytes written after an empty change
// show that none was dropped, added or reordered.
TEST(EstadoDoCiclo, GoldenFileReadsAndWritesBackByteForByte) {
    PastaTemporaria pasta;
    pasta.escrever("ciclo.json", golden);
    EstadoDoCiclo estado(pasta.caminho());

    EXPECT_EQ(estado.agentes(), (AgentesConfig{.grok = 1, .claude = 2, .codex = 0}));
    const auto card = estado.card("AB-1");
    // The analysis is JSON text held in a string, so reading removes one level of escapes and
    // leaves the inner object as text.
    EXPECT_EQ(card.analise, R"({"resumo":"a/b"})");
    EXPECT_EQ(card.falhasDe(Papel::revisor), 2);
    // A role without an entry gives 0. The file's "revisor" and "ux" are not taken for
    // `revisorUX`.
    EXPECT_EQ(card.falhasDe(Papel::revisorUX), 0);
    EXPECT_EQ(estado.pausada(), (EstadoDoCiclo::Pausa{"portal", "manutenção / rede", em("2026-03-21T08:00:00Z")}));
    // An empty id is a real key here and has to survive the round trip.
    EXPECT_EQ(estado.leitura()->tentativas.at(""), 1);
    ASSERT_EQ(estado.respostasDaPausa().size(), 1u);
    EXPECT_EQ(estado.respostasDaPausa()[0].chave, "AB-1");

    // A change that alters nothing rewrites the same bytes.
    estado.atualizar("AB-2", [](EstadoDoCiclo::DoCard&) {});
    EXPECT_EQ(PastaTemporaria::ler(estado.caminho()), comoEscrito(golden));
    EXPECT_EQ(EstadoDoCiclo::codificar(EstadoDoCiclo::decodificar(golden)), comoEscrito(golden));
}

// The file's encoding as a JSON tree written by the one JSON writer: the reference the direct
// writer must match byte for byte.
std::string codificadoPorArvore(const EstadoDoCiclo::Dados& d) {
    using nlohmann::json;
    json raiz = json::object();
    if (d.agentes) raiz["agentes"] = paraJson(*d.agentes);
    // Made an object at once because a default `json` is null: without cards the text must be
    // `"cards":{}`. "pausas" is built the same way, while the optional members below are simply
    // left out.
    json cards = json::object();
    for (const auto& [chave, c] : d.cards) {
        // The order of the assignments does not reach the text, since the default nlohmann object
        // keeps its keys sorted.
        json j = json::object();
        if (c.analise) j["analise"] = *c.analise;
        j["falhas"] = c.falhas;
        j["falhasDev"] = c.falhasDev;
        // Present but empty differs from absent: an empty map writes `"falhasPorPapel":{}`, an
        // absent one writes no key.
        if (c.falhasPorPapel) {
            json f = json::object();
            for (const auto& [papel, n] : *c.falhasPorPapel) f[papel] = n;
            j["falhasPorPapel"] = f;
        }
        if (c.marca) j["marca"] = *c.marca;
        j["publicada"] = c.publicada;
        cards[chave] = j;
    }
    raiz["cards"] = cards;
    if (d.janelas) {
        json lista = json::array();
        for (const auto& j : *d.janelas) lista.push_back(paraJson(j));
        raiz["janelas"] = lista;
    }
    if (d.leitura) raiz["leitura"] = paraJson(*d.leitura);
    if (d.pausada) {
        raiz["pausada"] = json{{"em", Iso8601::textoUtc(d.pausada->em)}, {"motivo", d.pausada->motivo}, {"por", d.pausada->por}};
    }
    json pausas = json::object();
    for (const auto& [ferramenta, ate] : d.pausas) pausas[ferramenta] = Iso8601::textoUtc(ate);
    raiz["pausas"] = pausas;
    if (d.respostasDaPausa) {
        json lista = json::array();
        for (const auto& r : *d.respostasDaPausa) lista.push_back(paraJson(r));
        raiz["respostasDaPausa"] = lista;
    }
    return Json::escrever(raiz, Json::Barras::escapadas);
}

TEST(EstadoDoCiclo, DirectWriterGivesTheTreeEncodingByteForByte) {
    // Odd text: escapes of every kind, control bytes, "/", non-ASCII, invalid UTF-8 (repaired),
    // an empty key, keys that sort by byte (upper case, digits, a high byte) and extreme counts.
    const std::vector<std::string> textos = {
        "",
        "a/b \"c\" \\d",
        std::string("nul\0\x01\x1f\x7f", 7),
        "\n\r\t\b\f",
        "manutenção ☃ 𝄞",
        "\xff\xfe broken \xc3",
        R"({"resumo":"x\/y","n":[1,2]})",
    };
    EstadoDoCiclo::Dados vazio;
    EstadoDoCiclo::Dados cheio;
    // Each text becomes a card key, its card's mark and, three places further round the list,
    // another card's analysis: i = 6 takes text 2, since 9 % 7 = 2. The two `reset` lines then
    // leave out the mark of card 4 and the analysis of card 5, so each optional member is also
    // seen missing while the other is present.
    for (std::size_t i = 0; i < textos.size(); ++i) {
        EstadoDoCiclo::DoCard c{.marca = textos[i],
                                .analise = textos[(i + 3) % textos.size()],
                                .publicada = i % 2 == 0,
                                .falhas = i == 0 ? std::numeric_limits<std::int64_t>::min() : static_cast<std::int64_t>(i),
                                .falhasDev = i == 1 ? std::numeric_limits<std::int64_t>::max() : -static_cast<std::int64_t>(i)};
        // Cards 0, 3 and 6 get role counts, with the odd text as a role name beside a plain one,
        // so nested keys are escaped and sorted too.
        if (i % 3 == 0) c.falhasPorPapel = std::map<std::string, std::int64_t>{{"revisor", 2}, {textos[i], 1}};
        if (i == 4) c.marca.reset();
        if (i == 5) c.analise.reset();
        cheio.cards[textos[i]] = c;
        // Default cards "K0" to "K6" sit between the odd keys and have no optional members. "K1"
        // is the one changed through the object further down.
        cheio.cards["K" + std::to_string(i)] = EstadoDoCiclo::DoCard{};
    }
    // Role counts that are present but empty must be written as `{}` and not left out.
    cheio.cards["a"] = EstadoDoCiclo::DoCard{.falhasPorPapel = std::map<std::string, std::int64_t>{}};
    cheio.pausas = {{"claude", em("2026-03-21T10:00:00Z")}, {"grok", em("1999-12-31T23:59:59Z")}};
    cheio.pausada = EstadoDoCiclo::Pausa{"portal/ana", textos[2], em("2026-03-21T08:00:00Z")};
    cheio.agentes = AgentesConfig{.grok = 0, .claude = 7, .codex = 2};
    cheio.leitura =
        LeituraDoChat{.desde = em("2026-03-20T12:30:00Z"), .ids = {"1", textos[1]}, .tentativas = {{"", 1}, {textos[3], 2}}};
    cheio.janelas = std::vector<JanelaDePausa>{{em("2026-03-20T12:00:00Z"), em("2026-03-20T13:00:00Z")}};
    cheio.respostasDaPausa = std::vector<RespostaDaPausa>{
        {.mensagem = {.id = "9", .em = em("2026-03-21T08:05:00Z"), .texto = textos[4], .chave = "AB-1"}, .situacao = "pendente"}};
    // Differs from `vazio` in that these members exist: an empty list is written as `[]`, an
    // absent one not at all.
    EstadoDoCiclo::Dados listasVazias;
    listasVazias.janelas.emplace();
    listasVazias.respostasDaPausa.emplace();
    listasVazias.leitura.emplace();

    for (const auto* d : {&vazio, &cheio, &listasVazias}) EXPECT_EQ(EstadoDoCiclo::codificar(*d), codificadoPorArvore(*d));
    // The size the writer counts before writing is the size it writes.
    for (const std::string& texto : textos) {
        for (const auto barras : {Json::Barras::escapadas, Json::Barras::simples}) {
            std::string escrito;
            Json::escreverTexto(escrito, texto, barras);
            // The direct writer gets the raw bytes and repairs invalid UTF-8 as it writes, so the
            // reference must be given the repaired text to be comparable.
            EXPECT_EQ(escrito, Json::escrever(nlohmann::json(Texto::reparado(texto)), barras));
            EXPECT_EQ(Json::tamanhoDoTexto(texto, barras), escrito.size());
        }
    }
    // The whole of a saved file too, after a change through the object.
    PastaTemporaria pasta;
    // The starting file comes from the reference encoder, so the direct writer is responsible only
    // for the file compared at the end.
    pasta.escrever("ciclo.json", codificadoPorArvore(cheio));
    EstadoDoCiclo estado(pasta.caminho());
    estado.atualizar("K1", [](EstadoDoCiclo::DoCard& c) { c.falhas = 12; });
    // Decoding the reference text, rather than changing `cheio`, gives the state as a reader gets
    // it, with broken bytes already repaired. The expected file then differs from the starting one
    // in a single count.
    auto mudado = EstadoDoCiclo::decodificar(codificadoPorArvore(cheio));
    mudado.cards["K1"].falhas = 12;
    EXPECT_EQ(PastaTemporaria::ler(estado.caminho()), codificadoPorArvore(mudado));
}

TEST(EstadoDoCiclo, WithoutAFileEverythingIsDefaultAndNothingIsWritten) {
    PastaTemporaria pasta;
    // The folder "dados" is named but not made, so the check on it below shows whether the
    // constructor or a read touched the disk.
    EstadoDoCiclo estado(pasta / "dados");
    const Instante agora = em("2026-03-20T12:00:00Z");
    EXPECT_EQ(estado.agentes(), (AgentesConfig{.grok = 1, .claude = 1, .codex = 1}));
    EXPECT_EQ(estado.card("AB-1"), EstadoDoCiclo::DoCard{});
    EXPECT_EQ(estado.emPausa(Ferramenta::claude, agora), std::nullopt);
    EXPECT_EQ(estado.pausada(), std::nullopt);
    EXPECT_FALSE(estado.naPausa(agora));
    EXPECT_TRUE(estado.respostasDaPausa().empty());
    // These two calls could change the state, but they find nothing to decide or take out, and so
    // they must not save.
    EXPECT_FALSE(estado.decidirResposta("1", true));
    EXPECT_TRUE(estado.tirarConfirmadas().empty());
    EXPECT_FALSE(fs::exists(pasta / "dados"));

    // The first change creates a private folder and an owner-only file.
    estado.pausarMaquina(std::nullopt, agora);
    // Resuming a machine that is not paused saves the state without adding a window, which leaves
    // just the two members that are written even when empty.
    EXPECT_EQ(PastaTemporaria::ler(estado.caminho()), R"({"cards":{},"pausas":{}})");
    EXPECT_EQ(modo(pasta / "dados"), 0700u);
    EXPECT_EQ(modo(estado.caminho()), 0600u);
}

TEST(EstadoDoCiclo, DamagedFileGivesTheEmptyStateIsLoggedAndMovedAsideBeforeTheFirstSave) {
    const std::string valido = R"({"cards":{},"pausas":{}})";
    // Each case breaks one rule of the decoder, and one bad member is enough to reject the whole
    // file: nothing is read in part. A count of 1.5 is refused instead of being cut to 1, and a
    // date with ".500" is refused instead of being rounded.
    const std::vector<std::pair<const char*, std::string>> casos = {
        {"not JSON", "{\"cards\":"},
        {"an array", "[]"},
        {"missing cards", R"({"pausas":{}})"},
        {"missing pausas", R"({"cards":{}})"},
        {"card without falhas", R"({"cards":{"AB-1":{"falhasDev":0,"publicada":false}},"pausas":{}})"},
        {"wrong type", R"({"cards":{"AB-1":{"falhas":"1","falhasDev":0,"publicada":false}},"pausas":{}})"},
        {"fraction of a count", R"({"cards":{"AB-1":{"falhas":1.5,"falhasDev":0,"publicada":false}},"pausas":{}})"},
        {"fraction in a date", R"({"cards":{},"pausas":{"claude":"2026-03-21T10:00:00.500Z"}})"},
        {"date only", R"({"cards":{},"pausas":{"claude":"2026-03-21"}})"},
        {"incomplete pause", R"({"cards":{},"pausada":{"em":"2026-03-21T10:00:00Z","por":"x"},"pausas":{}})"},
        {"incomplete counts", R"({"agentes":{"claude":1,"grok":1},"cards":{},"pausas":{}})"},
        {"bad nested reply", R"({"cards":{},"pausas":{},"respostasDaPausa":[{"situacao":"pendente","tentativas":0}]})"},
    };
    for (const auto& [nome, conteudo] : casos) {
        SCOPED_TRACE(nome);
        PastaTemporaria pasta;
        pasta.escrever("ciclo.json", conteudo);
        // Number 1 is already taken, so the damaged file must go to number 2. Overwriting the
        // older copy would lose it.
        pasta.escrever("ciclo.json.ilegivel-1", "older copy");
        // The capture must exist before the state is built, because the file is read and the
        // message logged in the constructor.
        Registro::Captura captura;
        EstadoDoCiclo estado(pasta.caminho());
        EXPECT_TRUE(captura.contem("estado do ciclo ilegível"));
        EXPECT_EQ(estado.card("AB-1"), EstadoDoCiclo::DoCard{});
        EXPECT_EQ(estado.agentes(), EstadoDoCiclo::padrao);
        EXPECT_EQ(estado.pausada(), std::nullopt);
        // Reading never writes: the bad file is still there until a change.
        EXPECT_EQ(PastaTemporaria::ler(pasta / "ciclo.json"), conteudo);

        // The first change sets the bad file aside and writes a fresh state that holds this pause
        // and nothing of the bad content.
        estado.pausar(Ferramenta::grok, em("2026-03-21T10:00:00Z"));
        EXPECT_EQ(PastaTemporaria::ler(pasta / "ciclo.json.ilegivel-1"), "older copy");
        EXPECT_EQ(PastaTemporaria::ler(pasta / "ciclo.json.ilegivel-2"), conteudo);
        EXPECT_EQ(PastaTemporaria::ler(pasta / "ciclo.json"), R"({"cards":{},"pausas":{"grok":"2026-03-21T10:00:00Z"}})");
        // Only once.
        estado.pausar(Ferramenta::grok, em("2026-03-21T11:00:00Z"));
        EXPECT_FALSE(fs::exists(pasta / "ciclo.json.ilegivel-3"));
    }
    // The sound file next to them for contrast.
    PastaTemporaria pasta;
    pasta.escrever("ciclo.json", valido);
    Registro::Captura captura;
    EstadoDoCiclo estado(pasta.caminho());
    EXPECT_TRUE(captura.linhas().empty());
}

TEST(EstadoDoCiclo, AgentCountsAreClampedWhenReadAndWhenStored) {
    PastaTemporaria pasta;
    // 32 is the highest count kept, so "claude" stays as it is while 33 and 100000 both come down
    // to 32.
    pasta.escrever("ciclo.json", R"({"agentes":{"claude":32,"codex":33,"grok":100000},"cards":{},"pausas":{}})");
    EstadoDoCiclo estado(pasta.caminho());
    EXPECT_EQ(estado.agentes(), (AgentesConfig{.grok = 32, .claude = 32, .codex = 32}));

    // The lower end is 0, so -3 becomes 0. The limited values are what goes to the file, not the
    // ones passed in.
    estado.definirAgentes(AgentesConfig{.grok = -3, .claude = 33, .codex = 5});
    EXPECT_EQ(estado.agentes(), (AgentesConfig{.grok = 0, .claude = 32, .codex = 5}));
    EXPECT_EQ(PastaTemporaria::ler(estado.caminho()), R"({"agentes":{"claude":32,"codex":5,"grok":0},"cards":{},"pausas":{}})");
}

TEST(EstadoDoCiclo, ToolPausesAndMachinePauseWindows) {
    PastaTemporaria pasta;
    EstadoDoCiclo estado(pasta.caminho());
    const Instante t = em("2026-03-20T12:00:00Z");
    using std::chrono::seconds;

    estado.pausar(Ferramenta::codex, t);
    // The end of a tool's pause is exclusive: at `t` it is over, one second earlier the call
    // returns the end, `t`.
    EXPECT_EQ(estado.emPausa(Ferramenta::codex, t), std::nullopt);
    EXPECT_EQ(estado.emPausa(Ferramenta::codex, t - seconds{1}), t);
    estado.pausar(Ferramenta::codex, t - seconds{60});  // an earlier date replaces too
    EXPECT_EQ(estado.emPausa(Ferramenta::codex, t - seconds{61}), t - seconds{60});

    // 21 pause and resume pairs keep the 20 latest windows; the bounds are inclusive.
    for (int i = 0; i < 21; ++i) {
        // Round i covers t + 100i to t + 100i + 10, so windows are 90 seconds apart and a time
        // between them belongs to none.
        const Instante de = t + seconds{100 * i};
        // The first pause starts five seconds before the one that replaces it. In round 1 these
        // are t + 95 and t + 100, which is why t + 99 has to fall outside.
        estado.pausarMaquina(EstadoDoCiclo::Pausa{"painel", "", de - seconds{5}}, de);
        estado.pausarMaquina(EstadoDoCiclo::Pausa{"portal", "de novo", de}, de);  // replaces, no window
        estado.pausarMaquina(std::nullopt, de + seconds{10});
    }
    EXPECT_FALSE(estado.naPausa(t + seconds{5}));  // the first window was pushed out
    // Round 1 is now the oldest window kept: t + 100 to t + 110 with both ends inside.
    EXPECT_TRUE(estado.naPausa(t + seconds{100}));
    EXPECT_TRUE(estado.naPausa(t + seconds{110}));
    EXPECT_FALSE(estado.naPausa(t + seconds{111}));
    EXPECT_FALSE(estado.naPausa(t + seconds{99}));  // the replaced pause's start does not count

    const Instante pausa = t + seconds{5000};
    estado.pausarMaquina(EstadoDoCiclo::Pausa{"portal", "", pausa}, pausa);
    // A running pause counts from its start before any window is stored for it. The file read
    // below still holds 20 windows, the first being round 1's.
    EXPECT_TRUE(estado.naPausa(pausa));
    EXPECT_FALSE(estado.naPausa(pausa - seconds{1}));

    const auto dados = EstadoDoCiclo::decodificar(PastaTemporaria::ler(estado.caminho()));
    EXPECT_EQ(dados.janelas->size(), 20u);
    EXPECT_EQ(dados.janelas->front().de, t + seconds{100});
    // The later of the two tool pauses stored is the earlier date, and it stays in the file
    // although its end is past: `emPausa` compares it with the time asked.
    EXPECT_EQ(dados.pausas.at("codex"), t - seconds{60});
}

// Builds an undecided reply. Without an id it cannot be decided by id, nor does it replace another
// reply.
RespostaDaPausa resposta(std::optional<std::string> id, std::string texto) {
    return RespostaDaPausa{.mensagem = MensagemDoChat{.id = std::move(id), .texto = std::move(texto)}, .situacao = "pendente"};
}

TEST(EstadoDoCiclo, PauseRepliesAreKeptDecidedAndTakenOut) {
    PastaTemporaria pasta;
    EstadoDoCiclo estado(pasta.caminho());
    estado.guardarResposta(resposta("1", "primeira"));
    estado.guardarResposta(resposta(std::nullopt, "sem id a"));
    estado.guardarResposta(resposta(std::nullopt, "sem id b"));
    estado.guardarResposta(resposta("1", "primeira de novo"));  // replaces, moves to the end
    // Reads the list again on each call, so one lambda serves to check the state after every step.
    auto textos = [&] {
        std::vector<std::string> r;
        for (const auto& m : estado.respostasDaPausa()) r.push_back(m.texto);
        return r;
    };
    // Both replies without an id are kept, since a missing id does not equal another missing id.
    EXPECT_EQ(textos(), (std::vector<std::string>{"sem id a", "sem id b", "primeira de novo"}));

    // Confirming hides the reply from `respostasDaPausa` but keeps it stored until
    // `tirarConfirmadas` hands it over, exactly once.
    EXPECT_TRUE(estado.decidirResposta("1", true));
    // The bytes are held to show that the two refused decisions below leave the file as it was.
    const std::string antes = PastaTemporaria::ler(estado.caminho());
    EXPECT_FALSE(estado.decidirResposta("1", true));  // already confirmed
    EXPECT_FALSE(estado.decidirResposta("9", false));
    EXPECT_EQ(PastaTemporaria::ler(estado.caminho()), antes);
    EXPECT_EQ(textos(), (std::vector<std::string>{"sem id a", "sem id b"}));

    estado.guardarResposta(resposta("2", "descartada"));
    // A discarded reply is gone for good: it is not among the confirmed ones taken out below.
    EXPECT_TRUE(estado.decidirResposta("2", false));
    EXPECT_EQ(textos(), (std::vector<std::string>{"sem id a", "sem id b"}));

    const auto confirmadas = estado.tirarConfirmadas();
    ASSERT_EQ(confirmadas.size(), 1u);
    EXPECT_EQ(confirmadas[0].mensagem.texto, "primeira de novo");
    EXPECT_TRUE(estado.tirarConfirmadas().empty());

    // The 51st reply pushes out the oldest; every reply confirmed and taken leaves [].
    for (int i = 0; i < 50; ++i) estado.guardarResposta(resposta("n" + std::to_string(i), std::to_string(i)));
    // Two undecided replies were still stored, so 52 went in altogether. The limit of 50 pushed
    // out both of them, and "0" is now the oldest.
    EXPECT_EQ(textos().size(), 50u);
    EXPECT_EQ(textos().front(), "0");
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(estado.decidirResposta("n" + std::to_string(i), true));
    EXPECT_EQ(estado.tirarConfirmadas().size(), 50u);
    EXPECT_EQ(PastaTemporaria::ler(estado.caminho()), R"({"cards":{},"pausas":{},"respostasDaPausa":[]})");
}

TEST(EstadoDoCiclo, CardCountersAndConcurrentUpdates) {
    EstadoDoCiclo::DoCard card;
    card.contar(Papel::revisor, 2);
    EXPECT_EQ(card.falhasPorPapel, (std::map<std::string, std::int64_t>{{"revisor", 2}}));
    EXPECT_EQ(card.falhasDe(Papel::ux), 0);
    // The analyst and the developer have fields of their own, `falhas` and `falhasDev`. The
    // reviewer roles are kept by name in `falhasPorPapel`.
    card.contar(Papel::revisorUX, 1);
    card.contar(Papel::analista, 3);
    card.contar(Papel::dev, 4);
    EXPECT_EQ(card.falhasDe(Papel::revisorUX), 1);
    EXPECT_EQ(card.falhas, 3);
    EXPECT_EQ(card.falhasDev, 4);

    // Changes from several threads are applied to the record as stored, none lost, and the
    // file holds the last state.
    PastaTemporaria pasta;
    {
        EstadoDoCiclo estado(pasta.caminho());
        std::vector<std::thread> threads;
        // Four threads times ten increments give 40. Each lambda must run on the stored record as
        // one step; if two threads started from the same value, the total would end lower.
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 10; ++i) estado.atualizar("AB-1", [](EstadoDoCiclo::DoCard& c) { ++c.falhas; });
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(estado.card("AB-1").falhas, 40);
    }
    // A new object reads the count from disk, after the first one is destroyed, so the value
    // cannot come from memory.
    EXPECT_EQ(EstadoDoCiclo(pasta.caminho()).card("AB-1").falhas, 40);
}

// Three writers, one reader and the main thread share one object. Decisions are held to a stricter
// rule than other changes here: they are looked for on disk as soon as their call returns, while
// the card counts are checked at the end.
TEST(EstadoDoCiclo, SavesOverlapReadsAndChangesYetTheFileEndsWithEveryChangeAndADecisionIsOnDiskWhenRecorded) {
    PastaTemporaria pasta;
    {
        EstadoDoCiclo estado(pasta.caminho());
        // With 300 records each save has more to write, which gives the other threads time to meet
        // it.
        for (int i = 0; i < 300; ++i) estado.atualizar("AB-" + std::to_string(i), [](EstadoDoCiclo::DoCard&) {});
        std::atomic<bool> parar{false};
        std::vector<std::thread> threads;
        // Every writer has its own range: thread t changes numbers 100t to 100t + 59 once each, so
        // the expected counts do not depend on the order in which threads run.
        for (int t = 0; t < 3; ++t) {
            // `t` is captured by value because the loop changes it while the thread runs. The rest
            // is captured by reference, which holds because the threads are joined inside this
            // block.
            threads.emplace_back([&, t] {
                for (int i = 0; i < 60; ++i) {
                    estado.atualizar("AB-" + std::to_string(t * 100 + i), [](EstadoDoCiclo::DoCard& c) { ++c.falhas; });
                }
            });
        }
        threads.emplace_back([&] {
            while (!parar) {
                (void)estado.pausada();
                (void)estado.agentes();
            }
        });
        // A decision must be in the file when its call returns: the reply then moves a card.
        for (int i = 0; i < 20; ++i) {
            const std::string id = "m" + std::to_string(i);
            estado.guardarDecisao(id, "validacao");
            // Opened while the writers may be saving, so the file has to be complete at every
            // moment: half a state would not decode.
            std::ifstream arquivo(estado.caminho());
            const std::string texto{std::istreambuf_iterator<char>(arquivo), {}};
            const auto lido = EstadoDoCiclo::decodificar(texto);
            ASSERT_TRUE(lido.decisoes) << i;
            EXPECT_TRUE(std::ranges::any_of(*lido.decisoes, [&](const auto& d) { return d.id == id; })) << i;
        }
        // The order matters: the writers end by themselves, but the reader, the last one added,
        // loops until `parar` is set. Joining it before that would wait forever.
        for (std::size_t t = 0; t < 3; ++t) threads[t].join();
        parar = true;
        threads.back().join();
    }
    // Whichever thread wrote last, the file holds every change.
    EstadoDoCiclo relido(pasta.caminho());
    for (int t = 0; t < 3; ++t) {
        // Numbers 0 to 59 of each hundred were changed once and 60 to 99 were not, so a lost
        // change shows as 0 and a repeated one as 2.
        for (int i = 0; i < 100; ++i) EXPECT_EQ(relido.card("AB-" + std::to_string(t * 100 + i)).falhas, i < 60 ? 1 : 0);
    }
    EXPECT_EQ(relido.decisao("m19"), "validacao");
}

}  // namespace
}  // namespace zentrivo

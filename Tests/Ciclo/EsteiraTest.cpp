/*
 * Tests the story pipeline with scripted agents, from loose JSON answers through the architecture
 * document and the four analyst stages to the exchange with the Portal. A script answers from the
 * prompt alone, so the stage templates are swapped for short ones that open with the stage's name,
 * which the script reads back to choose its answer. `Esteira::historia` turns one card into a
 * result, `Esteira::historias` runs a whole batch before delivering it, and `EsteiraNoPortal`
 * fetches the cards and turns results into request bodies. A fake Portal records the requests in
 * place of a network, while the document tests write to a real git worktree.
 */
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/Repositorios.hpp"
#include "Apoio/TurnoRoteirizado.hpp"
#include "Nucleo/Agentes/LimiteAtingido.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Ciclo/Analise.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Ciclo/Esteira.hpp"
#include "Nucleo/Ciclo/EsteiraNoPortal.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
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
    // Null, zero, false and empty values give nothing. The others become text: strings as they
    // are, margins included, and numbers, true, arrays and objects as compact JSON. A string of
    // blanks is still text here, so a caller that needs content must trim it itself.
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
        // A missing key is passed as a null pointer, which is not the same argument as a pointer
        // to a JSON null, though both give nothing.
        EXPECT_EQ(Esteira::texto(caso.valor ? &*caso.valor : nullptr), caso.esperado);
    }
}

using teste::TurnoRoteirizado;

// A script answering every turn from its prompt alone.
using PorPrompt = std::function<json(const std::string& prompt)>;
// Adapts a function of the prompt to the form a scripted turn needs; tool, role and folder play no
// part in the answer. The closure owns the function, but whatever that function captures by
// reference must live as long as the turns do.
TurnoRoteirizado::Roteiro porPrompt(PorPrompt responder) {
    return [responder = std::move(responder)](const TurnoRoteirizado::Turno& turno, std::stop_token) {
        return TurnoRoteirizado::resposta(responder(turno.prompt));
    };
}

// --- The architecture document ---

// A clone with a linked worktree, as the machine's read folder is.
class Worktree : public ::testing::Test {
protected:
    // Git refuses to check out one branch in two worktrees; `--detach` takes the commit of "main"
    // without taking the branch.
    void SetUp() override { repos.git(repos.semente, {"worktree", "add", "-q", "--detach", pasta.string(), "main"}); }

    // Declared first because `tmp` and `pasta` are initialised from it, and members are built in
    // the order of their declaration.
    teste::Repositorios repos;
    const teste::PastaTemporaria& tmp = repos.tmp;
    const fs::path pasta = repos.tmp / "leitura";
};

TEST_F(Worktree, WritesTheDocumentAndReplacesAnEarlierOne) {
    // "docs" does not exist yet at this point, so the first write also has to create the folder.
    const fs::path escrito = Esteira::gravarArquitetura(pasta, "# Arquitetura\n\nPrimeira versão.\n");
    EXPECT_EQ(escrito, pasta / "docs" / "ARQUITETURA.md");
    EXPECT_EQ(teste::PastaTemporaria::ler(escrito), "# Arquitetura\n\nPrimeira versão.\n");

    Esteira::gravarArquitetura(pasta, "# Arquitetura\n\nSegunda versão.\n");
    EXPECT_EQ(teste::PastaTemporaria::ler(escrito), "# Arquitetura\n\nSegunda versão.\n");
    // Nothing but the document is left in "docs" (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta / "docs"), fs::directory_iterator()), 1);
}

TEST_F(Worktree, RefusesADocsFolderThatLeadsOutsideTheRepository) {
    const fs::path fora = tmp / "fora";
    fs::create_directories(fora);
    // The link leads to a folder that exists, so code that only asked whether "docs" is a folder
    // would write outside the repository.
    fs::create_directory_symlink(fora, pasta / "docs");
    // Written as try and catch because the message is checked as well as the type; `ADD_FAILURE`
    // covers the case in which nothing is thrown.
    try {
        Esteira::gravarArquitetura(pasta, "# Arquitetura");
        ADD_FAILURE() << "the write went through";
    } catch (const ErroDoCiclo& e) {
        EXPECT_STREQ(e.what(), "a pasta docs aponta para fora do repositório");
    }
    // Refusing after the write would be too late, so the outside folder must still be empty.
    EXPECT_TRUE(fs::is_empty(fora));

    // Nor is a folder made where a dangling link points.
    fs::remove(pasta / "docs");
    fs::create_directory_symlink(fora / "novo", pasta / "docs");
    // The kind of error is left open here, unlike above: a dangling link may fail at another step,
    // and what counts is that "novo" is not created.
    EXPECT_ANY_THROW(Esteira::gravarArquitetura(pasta, "# Arquitetura"));
    EXPECT_TRUE(fs::is_empty(fora));

    // A link that stays inside the repository is followed.
    fs::remove(pasta / "docs");
    fs::create_directories(pasta / "documentacao");
    // A relative target is resolved from the folder that holds the link, so this one leads to
    // `pasta / "documentacao"`.
    fs::create_directory_symlink("documentacao", pasta / "docs");
    Esteira::gravarArquitetura(pasta, "# Arquitetura\n");
    EXPECT_EQ(teste::PastaTemporaria::ler(pasta / "documentacao" / "ARQUITETURA.md"), "# Arquitetura\n");
}

TEST_F(Worktree, ADocumentFileThatIsALinkIsReplacedNotFollowed) {
    const fs::path alvo = tmp.escrever("fora/alvo.md", "intocado\n");
    fs::create_directories(pasta / "docs");
    fs::create_symlink(alvo, pasta / "docs" / "ARQUITETURA.md");
    // Opening this path for writing would follow the link and change `alvo`. The document has to
    // take over the name itself, which leaves the link's target untouched.
    Esteira::gravarArquitetura(pasta, "# Arquitetura\n");
    EXPECT_EQ(teste::PastaTemporaria::ler(alvo), "intocado\n");
    EXPECT_FALSE(fs::is_symlink(pasta / "docs" / "ARQUITETURA.md"));
    EXPECT_EQ(teste::PastaTemporaria::ler(pasta / "docs" / "ARQUITETURA.md"), "# Arquitetura\n");
}

// The template loader of the tests: the installed templates by default.
ContextoDoCiclo::Prompt modelos(std::map<std::string, std::string> trocados = {}) {
    // The closure owns the map, so the loader stays valid after this call returns.
    return [trocados = std::move(trocados)](const std::string& nome) {
        // A swapped text wins over the installed file, so a test can replace one template and keep
        // the real text of the others.
        if (auto achado = trocados.find(nome); achado != trocados.end()) return achado->second;
        const fs::path arquivo = fs::path(ZENTRIVO_SHARE_DIR) / "projetos" / "padrao" / "prompts" / nome;
        // An unknown name fails here, with the name in the message, before an agent could be given
        // a prompt.
        if (!fs::exists(arquivo)) throw std::runtime_error("sem o modelo " + nome);
        return teste::PastaTemporaria::ler(arquivo);
    };
}

TEST_F(Worktree, TheAnalystsDocumentIsWrittenTrimmedWithOneFinalLineFeed) {
    // Only the outer blanks go: the empty line between title and text is part of the document and
    // stays.
    TurnoRoteirizado turno(porPrompt([](const std::string&) { return json{{"documento", "\n\n  # Arquitetura\n\nCamadas.  \n\n"}}; }));
    const fs::path escrito = Esteira::arquitetura(pasta, turno, modelos(), Ferramenta::claude);
    EXPECT_EQ(escrito, pasta / "docs" / "ARQUITETURA.md");
    EXPECT_EQ(teste::PastaTemporaria::ler(escrito), "# Arquitetura\n\nCamadas.\n");
    ASSERT_EQ(turno.turnos().size(), 1u);
    EXPECT_EQ(turno.turnos()[0].ferramenta, Ferramenta::claude);
    EXPECT_EQ(turno.turnos()[0].papel, Papel::analista);
    EXPECT_EQ(turno.turnos()[0].em, pasta);
    // The installed template reaches the agent word for word, so it can hold no placeholder: one
    // left unfilled would have failed the call.
    EXPECT_EQ(turno.turnos()[0].prompt, modelos()("arquitetura.md"));

    // The document is read as a loose value like the others, so the number 42 is accepted and
    // written as text.
    TurnoRoteirizado numero(porPrompt([](const std::string&) { return json{{"documento", 42}}; }));
    Esteira::arquitetura(pasta, numero, modelos(), Ferramenta::grok);
    EXPECT_EQ(teste::PastaTemporaria::ler(escrito), "42\n");
}

TEST_F(Worktree, NoDocumentIsWrittenWithoutAnAnswer) {
    // Each of these answers is nothing when read as loose text, or blank once trimmed. The last
    // has a document under another key, which is not looked for.
    for (const json& resposta : {json::object(), json{{"documento", nullptr}}, json{{"documento", 0}}, json{{"documento", false}},
                                 json{{"documento", json::array()}}, json{{"documento", json::object()}},
                                 json{{"documento", " \n\t\n "}}, json{{"outro", "# Arquitetura"}}}) {
        SCOPED_TRACE(resposta.dump());
        TurnoRoteirizado turno(porPrompt([&](const std::string&) { return resposta; }));
        try {
            Esteira::arquitetura(pasta, turno, modelos(), Ferramenta::claude);
            ADD_FAILURE() << "no failure";
        } catch (const FalhaDoAgente& e) {
            EXPECT_STREQ(e.what(), "O agente de arquitetura não devolveu o documento.");
            // The failure comes from judging the answer, not from the run, and carries the default
            // `Consumo`.
            EXPECT_EQ(e.consumo, Consumo{});
        }
        // The cases share one worktree, so a folder made by an earlier one would show up here as
        // well.
        EXPECT_FALSE(fs::exists(pasta / "docs"));
    }
}

TEST_F(Worktree, ATemplateWithAPlaceholderFailsBeforeAnyAgentRuns) {
    TurnoRoteirizado turno(porPrompt([](const std::string&) { return json{{"documento", "# Arquitetura"}}; }));
    try {
        // Nothing is supplied for REPOSITORIO, so the prompt is refused with the names left open,
        // listed as a JSON array. No turn is spent on it.
        Esteira::arquitetura(pasta, turno, modelos({{"arquitetura.md", "Descreva {{REPOSITORIO}}."}}), Ferramenta::claude);
        ADD_FAILURE() << "no failure";
    } catch (const FalhaDoAgente& e) {
        EXPECT_STREQ(e.what(), "Prompt com variáveis não preenchidas: [\"REPOSITORIO\"]");
    }
    EXPECT_TRUE(turno.turnos().empty());
    EXPECT_FALSE(fs::exists(pasta / "docs"));
}

TEST_F(Worktree, TheLoadersAndTheAgentsFailuresPassOnUnchanged) {
    TurnoRoteirizado turno(porPrompt([](const std::string&) -> json { throw LimiteAtingido(Ferramenta::claude, std::nullopt, "limite"); }));
    EXPECT_THROW(Esteira::arquitetura(pasta, turno, modelos(), Ferramenta::claude), LimiteAtingido);
    const ContextoDoCiclo::Prompt semModelos = [](const std::string&) -> std::string { throw ErroDoCiclo::semPrompts(); };
    EXPECT_THROW(Esteira::arquitetura(pasta, turno, semModelos, Ferramenta::claude), ErroDoCiclo);
    // The single turn belongs to the first call. The loader fails before the second one reaches an
    // agent.
    EXPECT_EQ(turno.turnos().size(), 1u);
    EXPECT_FALSE(fs::exists(pasta / "docs"));
}

// --- The story pipeline ---

CardCompleto cardDeHistoria(const std::string& chave) {
    // Two calls with the same key give equal cards, which lets a test rebuild the card to compare
    // it with the data found in a prompt.
    CardCompleto card;
    card.card.chave = chave;
    card.card.titulo = "Exportar relatório";
    card.card.descricao = "Quero exportar o relatório mensal.";
    return card;
}

// Stage templates that name their stage, so the scripted agent knows where it is.
ContextoDoCiclo::Prompt modelosDeEtapa() {
    // Made from the pipeline's own list of stages, so each entry gets a template under the name
    // the pipeline will ask for. The stage name fills the first line and the two placeholders
    // follow on lines of their own, where a test can cut them out again.
    std::map<std::string, std::string> trocados;
    for (const Esteira::Etapa& etapa : Esteira::etapas)
        trocados[std::string(etapa.modelo)] = "etapa=" + std::string(etapa.nome) + "\nCARD={{CARD}}\nANTERIOR={{ANTERIOR}}\n";
    return modelos(trocados);
}

// Skips the six characters of "etapa=" and reads up to the first line feed:
// "etapa=avaliar\nCARD=..." gives "avaliar". It works only on prompts whose first line has the
// form made by `modelosDeEtapa`.
std::string etapaDe(const std::string& prompt) { return prompt.substr(6, prompt.find('\n') - 6); }

// Every stage goes on; `respostas` replaces a stage's answer.
PorPrompt seguindo(std::map<std::string, json> respostas = {}) {
    return [respostas = std::move(respostas)](const std::string& prompt) {
        const std::string etapa = etapaDe(prompt);
        // A replacement is used whole and not merged with the default. Giving "escrever" just a
        // decision therefore also removes its story.
        if (auto achada = respostas.find(etapa); achada != respostas.end()) return achada->second;
        if (etapa == "escrever") return json{{"decisao", "segue"}, {"historia", "\n  # Exportar\n\nComo gestora...  \n"}};
        if (etapa == "aprovar") return json{{"decisao", "segue"}, {"motivo", "Cabe numa entrega."}};
        return json{{"decisao", "segue"}, {"motivo", "entendido"}};
    };
}

// The result is gathered from two stages: the story is the "historia" of "escrever", trimmed, and
// the opinion is the "motivo" of "aprovar". The turns must follow the order of `Esteira::etapas`,
// all as analyst and with the tool and folder passed in.
TEST(Esteira, AStoryThatPassesTheFourStagesIsReadyWithItsOpinion) {
    TurnoRoteirizado turno(porPrompt(seguindo()));
    const auto resultado = Esteira::historia(cardDeHistoria("APP-7"), turno, modelosDeEtapa(), "/pasta/leitura", Ferramenta::codex);
    EXPECT_EQ(resultado, (Esteira::Resultado{.chave = "APP-7",
                                             .situacao = "pronta_para_aprovar",
                                             .historia = "# Exportar\n\nComo gestora...",
                                             .parecer = "Cabe numa entrega."}));
    ASSERT_EQ(turno.turnos().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(etapaDe(turno.turnos()[i].prompt), Esteira::etapas[i].nome);
        EXPECT_EQ(turno.turnos()[i].papel, Papel::analista);
        EXPECT_EQ(turno.turnos()[i].ferramenta, Ferramenta::codex);
        EXPECT_EQ(turno.turnos()[i].em, "/pasta/leitura");
    }

    // The opinion is a loose value, so 0 means there is none. The story is ready all the same, and
    // its body leaves the "parecer" key out instead of sending a null.
    TurnoRoteirizado semParecer(porPrompt(seguindo({{"aprovar", {{"decisao", "segue"}, {"motivo", 0}}}})));
    const auto semOpiniao = Esteira::historia(cardDeHistoria("APP-7"), semParecer, modelosDeEtapa(), "/p", Ferramenta::claude);
    EXPECT_EQ(semOpiniao.situacao, "pronta_para_aprovar");
    EXPECT_EQ(semOpiniao.parecer, std::nullopt);
    EXPECT_EQ(json::parse(EsteiraNoPortal::corpo(semOpiniao)).contains("parecer"), false);
}

// Each stage sees the card data and the whole answers of the stages before it, nothing else.
TEST(Esteira, EachStageSeesTheCardAndTheAnswersBeforeIt) {
    TurnoRoteirizado turno(porPrompt(seguindo({{"analisar", {{"decisao", "segue"}, {"motivo", "claro"}, {"extra", {1, 2}}}}})));
    Esteira::historia(cardDeHistoria("APP-7"), turno, modelosDeEtapa(), "/p", Ferramenta::claude);
    ASSERT_EQ(turno.turnos().size(), 4u);
    std::vector<json> anteriores;
    for (const auto& chamada : turno.turnos()) {
        const std::string& prompt = chamada.prompt;
        // The prompt is cut at its two labels, 5 characters for "CARD=" and 10 for "\nANTERIOR="
        // with its line feed. Both pieces must parse as JSON, which also shows that no other text
        // was mixed in.
        const auto dados = prompt.find("CARD=") + 5;
        const auto anterior = prompt.find("\nANTERIOR=");
        EXPECT_EQ(json::parse(prompt.substr(dados, anterior - dados)), Analise::dadosParaPrompt(cardDeHistoria("APP-7")));
        anteriores.push_back(json::parse(prompt.substr(anterior + 10)));
    }
    // The first stage has no answers before it and gets an empty object, not an empty text.
    EXPECT_EQ(anteriores[0], json::object());
    // Answers are filed under the stage's name and passed on entire, including a key such as
    // "extra" that only the later agents may find useful.
    EXPECT_EQ(anteriores[1], (json{{"analisar", {{"decisao", "segue"}, {"motivo", "claro"}, {"extra", {1, 2}}}}}));
    EXPECT_EQ(anteriores[3].size(), 3u);
    // The default script needs no more than the first line to give the writer's answer. The
    // comparison shows that later stages get the story as it was answered, before trimming.
    EXPECT_EQ(anteriores[3]["escrever"], seguindo()("etapa=escrever\n"));
    EXPECT_EQ(anteriores[3]["avaliar"], (json{{"decisao", "segue"}, {"motivo", "entendido"}}));
}

TEST(Esteira, ACardStopsAtTheStageThatDoesNotGoOn) {
    // A reason is cut to 300 characters, so this one of 350 must lose its last 50.
    const std::string longo(350, 'm');
    // Only the exact word "segue" goes on: "Segue", "refazer", `true` and a missing decision all
    // stop the card. The reason is read as a loose value, so 12 becomes "12" and an empty or zero
    // one becomes "sem motivo". Its margins are kept at this point.
    struct Caso {
        std::map<std::string, json> respostas;
        std::string etapa, motivo;
        // Counts the turns up to the stop: 1 for "analisar", 2 for "avaliar". A missing or blank
        // story gives 4, because it is judged after the last stage has run, although the result
        // names "escrever".
        std::size_t chamadas;
    } casos[] = {
        {{{"analisar", {{"decisao", "parar"}, {"motivo", "  pedido vago  "}}}}, "analisar", "  pedido vago  ", 1},
        {{{"avaliar", {{"decisao", "Segue"}}}}, "avaliar", "sem motivo", 2},
        {{{"avaliar", {{"motivo", ""}}}}, "avaliar", "sem motivo", 2},
        {{{"avaliar", {{"decisao", true}, {"motivo", 0}}}}, "avaliar", "sem motivo", 2},
        {{{"escrever", {{"decisao", "parar"}, {"motivo", longo}}}}, "escrever", std::string(300, 'm'), 3},
        {{{"aprovar", {{"decisao", "refazer"}, {"motivo", 12}}}}, "aprovar", "12", 4},
        {{{"escrever", {{"decisao", "segue"}}}}, "escrever", "história vazia", 4},
        {{{"escrever", {{"decisao", "segue"}, {"historia", " \n\t "}}}}, "escrever", "história vazia", 4},
    };
    for (const Caso& caso : casos) {
        TurnoRoteirizado turno(porPrompt(seguindo(caso.respostas)));
        const auto resultado = Esteira::historia(cardDeHistoria("APP-2"), turno, modelosDeEtapa(), "/p", Ferramenta::claude);
        // The whole result is compared, so a stopped card must carry neither story nor opinion,
        // even if an earlier stage wrote one.
        EXPECT_EQ(resultado, (Esteira::Resultado{.chave = "APP-2", .situacao = "parada", .etapa = caso.etapa, .motivo = caso.motivo}))
            << caso.etapa << " " << caso.motivo;
        EXPECT_EQ(turno.turnos().size(), caso.chamadas);
    }
}

TEST(Esteira, FailedAndLimitedRunsStopTheCardOtherFailuresPassOn) {
    TurnoRoteirizado falha(porPrompt([](const std::string& prompt) -> json {
        // Thrown in the second stage, so the result names "avaliar". The error text becomes the
        // reason and is cut from 400 characters to 300, like a reason given by an agent.
        if (etapaDe(prompt) == "avaliar") throw FalhaDoAgente(std::string(400, 'f'));
        return json{{"decisao", "segue"}};
    }));
    EXPECT_EQ(Esteira::historia(cardDeHistoria("APP-3"), falha, modelosDeEtapa(), "/p", Ferramenta::claude),
              (Esteira::Resultado{.chave = "APP-3", .situacao = "parada", .etapa = "avaliar", .motivo = std::string(300, 'f')}));

    // The usage limit is treated as a failed run: the card stops with the limit's own message, and
    // the caller gets a result rather than an exception.
    TurnoRoteirizado limite(porPrompt([](const std::string&) -> json {
        throw LimiteAtingido(Ferramenta::grok, std::nullopt, "Grok Build atingiu o limite de uso");
    }));
    EXPECT_EQ(Esteira::historia(cardDeHistoria("APP-3"), limite, modelosDeEtapa(), "/p", Ferramenta::grok),
              (Esteira::Resultado{
                  .chave = "APP-3", .situacao = "parada", .etapa = "analisar", .motivo = "Grok Build atingiu o limite de uso"}));

    // An error of another type is not turned into a stopped card, since it would then look like a
    // judgement on the story.
    TurnoRoteirizado outra(porPrompt([](const std::string&) -> json { throw std::runtime_error("disco cheio"); }));
    EXPECT_THROW(Esteira::historia(cardDeHistoria("APP-3"), outra, modelosDeEtapa(), "/p", Ferramenta::claude), std::runtime_error);
    TurnoRoteirizado nunca(porPrompt(seguindo()));
    const ContextoDoCiclo::Prompt semModelo = [](const std::string& nome) -> std::string { throw std::runtime_error("sem " + nome); };
    // The same holds for a template that cannot be loaded, and here the error comes before the
    // first turn.
    EXPECT_THROW(Esteira::historia(cardDeHistoria("APP-3"), nunca, semModelo, "/p", Ferramenta::claude), std::runtime_error);
    EXPECT_TRUE(nunca.turnos().empty());
}

// Delivery of a batch: everything runs first, then every outcome goes out in order.
struct Lote {
    // Fetching, running and delivering write to this one list, which makes the order between them
    // comparable.
    std::vector<std::string> eventos;
    std::optional<std::string> entregaQueFalha;

    Esteira::Buscar buscar(std::vector<std::string> chaves) {
        // The keys are copied into the closure, but the list is reached through `this`, so the
        // batch object has to outlive the function it returns.
        return [this, chaves] {
            eventos.push_back("buscar");
            std::vector<CardCompleto> cards;
            for (const auto& chave : chaves) cards.push_back(cardDeHistoria(chave));
            return cards;
        };
    }
    Esteira::Entregar entregar() {
        return [this](const Esteira::Resultado& r) {
            // An empty optional equals no key, so by default nothing is refused. The throw comes
            // before the event is added, and a refused delivery therefore leaves no entry.
            if (r.chave == entregaQueFalha) throw std::runtime_error("Portal recusou");
            eventos.push_back("entregar " + r.chave + " " + r.situacao);
        };
    }
};

TEST(Esteira, ABatchRunsEveryCardBeforeDeliveringAny) {
    Lote lote;
    TurnoRoteirizado turno(porPrompt([&](const std::string& prompt) {
        lote.eventos.push_back("rodar " + etapaDe(prompt));
        // Stopping at "avaliar" keeps each card to two turns and shows that a stopped card does
        // not end the batch.
        return seguindo({{"avaliar", {{"decisao", "parar"}, {"motivo", "grande demais"}}}})(prompt);
    }));
    const auto resultados =
        Esteira::historias(lote.buscar({"APP-1", "APP-2"}), lote.entregar(), turno, modelosDeEtapa(), "/p", Ferramenta::claude);
    ASSERT_EQ(resultados.size(), 2u);
    EXPECT_EQ(resultados[0].chave, "APP-1");
    EXPECT_EQ(resultados[1].chave, "APP-2");
    EXPECT_EQ(lote.eventos, (std::vector<std::string>{"buscar", "rodar analisar", "rodar avaliar", "rodar analisar",
                                                       "rodar avaliar", "entregar APP-1 parada", "entregar APP-2 parada"}));
}

TEST(Esteira, AFailureEndsTheBatchAtOnce) {
    {  // A fetch that fails: nothing runs.
        Lote lote;
        TurnoRoteirizado turno(porPrompt(seguindo()));
        // Fails in place of the batch's own fetch, so there are no cards to run.
        const Esteira::Buscar falha = []() -> std::vector<CardCompleto> { throw std::runtime_error("sem rede"); };
        EXPECT_THROW(Esteira::historias(falha, lote.entregar(), turno, modelosDeEtapa(), "/p", Ferramenta::claude),
                     std::runtime_error);
        EXPECT_TRUE(turno.turnos().empty());
    }
    {  // A run that fails: nothing is delivered.
        Lote lote;
        int rodadas = 0;
        TurnoRoteirizado turno(porPrompt([&](const std::string& prompt) -> json {
            // A card takes four turns, so the sixth is the second turn of APP-2. APP-1 is complete
            // by then and still must not be delivered.
            if (++rodadas == 6) throw std::runtime_error("sem espaço");
            return seguindo()(prompt);
        }));
        EXPECT_THROW(Esteira::historias(lote.buscar({"APP-1", "APP-2", "APP-3"}), lote.entregar(), turno, modelosDeEtapa(), "/p",
                                        Ferramenta::claude),
                     std::runtime_error);
        EXPECT_EQ(lote.eventos, std::vector<std::string>{"buscar"});
    }
    {  // A refused delivery: the later outcomes are not delivered.
        Lote lote;
        lote.entregaQueFalha = "APP-2";
        TurnoRoteirizado turno(porPrompt(seguindo()));
        EXPECT_THROW(Esteira::historias(lote.buscar({"APP-1", "APP-2", "APP-3"}), lote.entregar(), turno, modelosDeEtapa(), "/p",
                                        Ferramenta::claude),
                     std::runtime_error);
        // APP-1 stays delivered, as nothing is taken back. APP-3 has its result ready but its turn
        // to go out never comes.
        EXPECT_EQ(lote.eventos, (std::vector<std::string>{"buscar", "entregar APP-1 pronta_para_aprovar"}));
        // Three cards times four stages: the refusal came only after every run was done.
        EXPECT_EQ(turno.turnos().size(), 12u);
    }
    {  // A stop fails the running agent: the batch ends without delivering anything.
        Lote lote;
        std::stop_source parada;
        TurnoRoteirizado turno(porPrompt([&](const std::string& prompt) -> json {
            if (etapaDe(prompt) == "escrever") {
                // The stop has to be requested before the throw. With it, this `FalhaDoAgente`
                // ends the batch; without it, the same error would become the reason of one
                // stopped card and the batch would go on.
                parada.request_stop();
                throw FalhaDoAgente("claude interrompido");
            }
            return seguindo()(prompt);
        }));
        EXPECT_THROW(Esteira::historias(lote.buscar({"APP-1", "APP-2"}), lote.entregar(), turno, modelosDeEtapa(), "/p",
                                        Ferramenta::claude, parada.get_token()),
                     FalhaDoAgente);
        EXPECT_EQ(lote.eventos, std::vector<std::string>{"buscar"});
    }
}

// --- The Portal side, pure parts ---

TEST(EsteiraNoPortal, CutsWholeCharactersWithinBothLimits) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 code units, four bytes
    const std::string familia = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // one character, five units
    // Lengths count UTF-16 units, and a cut never splits a character. "ab" and the emoji make 2 +
    // 2 = 4 units, so a limit of 3 leaves "ab". The family is 2 + 1 + 2 = 5 units and counts as
    // one character, so after "a" it needs a limit of 6 and otherwise goes as a whole.
    struct Caso {
        // Trimmed before the cut and again after it: "  abc  def  " becomes "abc  def", its first
        // 5 units are "abc  ", and "abc" remains. The leading blanks use up none of the limit.
        std::string texto;
        std::size_t unidades;
        // A second limit in UTF-8 bytes, applied along with the first when present. Three "é" are
        // 6 bytes, so 5 bytes keep two of them although 10 units would allow all three.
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
    // A stop is sent with the same three keys each time: a missing stage becomes "" and a missing
    // reason "sem motivo". The reason is trimmed here and cut to 300 characters, and a story that
    // came along is left out. The card's key is not in the body, since it is part of the route.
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
        // Compared as text and not as parsed JSON, so key order and the form of the slashes count
        // too.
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

    // Both parts exceed their own limits and are cut separately, the story to 28000 and the
    // opinion to 4000. With one byte for each letter, the two together stay below the limit for
    // the whole body.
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
    // The lower bound keeps the shrinking from going too far: no more than about 100 bytes may be
    // left unused.
    EXPECT_GT(escrito.size(), EsteiraNoPortal::limiteDoCorpo - 100);
    corpo = json::parse(escrito);
    const std::string historia = corpo["historia"];
    EXPECT_EQ(historia.size() % 3, 0u);  // whole characters only
    // What remains is the beginning of the original text. The opinion stays whole, so the story
    // alone gives way to the body's limit.
    EXPECT_EQ(longa.compare(0, historia.size(), historia), 0);
    EXPECT_EQ(corpo["parecer"], "ok");

    // Escaped characters count as written.
    const std::string controles(20000, '\x01');
    EXPECT_LE(EsteiraNoPortal::corpo({.chave = "APP-1", .situacao = "pronta_para_aprovar", .historia = "a" + controles + "b"}).size(),
              EsteiraNoPortal::limiteDoCorpo);
}

TEST(EsteiraNoPortal, ReadsStoryCardsFromThePortal) {
    // Two names differ between the Portal and the card: "tipo_card" fills `tipo` and
    // "atualizado_jira" fills `atualizado`. A key without a matching field, such as "responsavel",
    // is ignored.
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
    // Stricter than `Esteira::texto`, which would turn the number 5 into "5": here the title stays
    // at its default.
    EXPECT_EQ(magro->card, (CardDoJira{.chave = "APP-8"}));

    // The key later becomes part of a route, so only the form of a card key is accepted. With
    // "APP-1/resultado" or "../APP-1" the request would go to another path.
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
        // Method and path arrive as views and are copied, because the tests read them after the
        // call. The request is recorded before the failure is thrown, so a refused one is in the
        // list as well.
        pedidos.push_back({std::string(metodo), std::string(caminho), consulta, corpo});
        if (falha) throw std::runtime_error(*falha);
        return resposta;
    }

    // Given to every request until a test puts another one in its place.
    json resposta = json::object();
    // While set, every request throws an error with this text.
    std::optional<std::string> falha;
    std::vector<Pedido> pedidos;
};

TEST(EsteiraNoPortal, FetchesAClampedBatchAndDropsCardsWithoutKeys) {
    auto portal = std::make_shared<PortalRoteirizado>();
    // The entry with the empty key sits between two good ones, so dropping it must not end the
    // list early.
    portal->resposta = json::parse(R"({"historias":[{"chave":"APP-1","titulo":"um"},{"chave":""},{"chave":"APP-2"}]})");
    // The margins are trimmed on construction, so they reach neither `projeto` nor the routes.
    const EsteiraNoPortal esteira(portal, "  APP \n");
    EXPECT_EQ(esteira.projeto(), "APP");

    const auto cards = esteira.historias(0);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].card.chave, "APP-1");
    EXPECT_EQ(cards[1].card.chave, "APP-2");
    esteira.historias(50);
    // `buscar` returns the function that a batch uses to fetch, and the second pair of parentheses
    // calls it.
    esteira.buscar()();
    ASSERT_EQ(portal->pedidos.size(), 3u);
    for (const auto& pedido : portal->pedidos) {
        EXPECT_EQ(pedido.metodo, "GET");
        EXPECT_EQ(pedido.caminho, "/projetos/APP/historias");
        EXPECT_EQ(pedido.corpo, nullopt);
    }
    // The limit is held between 1 and 20: 0 is asked as 1 and 50 as 20. The fetch function, which
    // is given no limit, asks for 10.
    EXPECT_EQ(portal->pedidos[0].consulta, (PortalDaEsteira::Consulta{{"limite", "1"}}));
    EXPECT_EQ(portal->pedidos[1].consulta, (PortalDaEsteira::Consulta{{"limite", "20"}}));
    EXPECT_EQ(portal->pedidos[2].consulta, (PortalDaEsteira::Consulta{{"limite", "10"}}));

    // An answer of another shape gives no cards and no error. The last one shows that an entry
    // that is not an object voids the entire list, APP-1 included, while an object with a bad key
    // costs only itself.
    for (const json& resposta : {json::object(), json::parse(R"({"historias":"APP-1"})"),
                                 json::parse(R"({"historias":[{"chave":"APP-1"},3]})")}) {
        portal->resposta = resposta;
        EXPECT_TRUE(esteira.historias(5).empty()) << resposta.dump();
    }
}

TEST(EsteiraNoPortal, DeliversToTheCardsRouteWithTheProjectEncoded) {
    auto portal = std::make_shared<PortalRoteirizado>();
    portal->resposta = {{"resultado", "recebido"}};
    // The blank and the slash have to be encoded: left as it is, "Meu Projeto/2" would split into
    // two path segments.
    const EsteiraNoPortal esteira(portal, "Meu Projeto/2");
    const Esteira::Resultado pronta{.chave = "APP-3", .situacao = "pronta_para_aprovar", .historia = "h", .parecer = "p"};
    EXPECT_EQ(esteira.entregar(pronta), "recebido");
    ASSERT_EQ(portal->pedidos.size(), 1u);
    EXPECT_EQ(portal->pedidos[0].metodo, "POST");
    EXPECT_EQ(portal->pedidos[0].caminho, "/projetos/Meu%20Projeto%2F2/historias/APP-3/resultado");
    // Two dots contain nothing that ordinary encoding changes, yet as a path segment they mean the
    // level above. They are therefore written as `%2E%2E`.
    EsteiraNoPortal(portal, "..").historias(1);
    EXPECT_EQ(portal->pedidos[1].caminho, "/projetos/%2E%2E/historias");
    // Removes the fetch made by the second object, so that the checks and counts below concern
    // deliveries only.
    portal->pedidos.pop_back();
    EXPECT_TRUE(portal->pedidos[0].consulta.empty());
    EXPECT_EQ(portal->pedidos[0].corpo, EsteiraNoPortal::corpo(pronta));

    // A "resultado" that is not text reads as "" and is no failure, because the request itself
    // went through.
    portal->resposta = {{"resultado", 5}};
    EXPECT_EQ(esteira.entregar(pronta), "");
    esteira.devolver()(pronta);
    // Two direct deliveries and one through the function that `devolver` returns, which makes a
    // request of its own.
    EXPECT_EQ(portal->pedidos.size(), 3u);

    // A key that is not a card key never reaches a route.
    EXPECT_THROW(esteira.entregar({.chave = "../../x", .situacao = "parada"}), ErroDoCiclo);
    // The count has not moved, so the key was refused before the Portal was called.
    EXPECT_EQ(portal->pedidos.size(), 3u);

    portal->falha = "recusado";
    // An error from the Portal reaches the caller. `Esteira::historias` depends on this to end a
    // batch at a refused delivery.
    EXPECT_THROW(esteira.entregar(pronta), std::runtime_error);
}

}  // namespace
}  // namespace zentrivo

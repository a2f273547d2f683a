/*
 * Runs the agent runner against one fake program linked in under the names of the three tools, and
 * checks what each tool receives and what comes back. A test writes a script with `roteiro`, calls
 * `executar`, then reads the recorded arguments, input and environment with `recebido`, or catches
 * the expected error with `falha`. Each `Agentes` keeps its home, working and temporary folders
 * inside one folder of its own. The clock starts at `kAgora`, which makes the resume time after a
 * usage limit exact.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Apoio/Parada.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Agentes/Executores.hpp"
#include "Nucleo/Agentes/LimiteAtingido.hpp"

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using teste::PastaTemporaria;
using Lista = std::vector<std::string>;

// Noon UTC, so the "resets 3pm (UTC)" of the usage limit test lies three hours ahead on the same
// day.
const Instante kAgora = std::chrono::sys_days{std::chrono::year(2026) / 1 / 10} + 12h;
// Prose followed by a fenced JSON block: the tests expect only the block, {"ok":true}, as the
// result's `dados`, whichever tool's output form wraps it.
const std::string kFinal = "feito\n```json\n{\"ok\":true}\n```";

// The answer each tool gives when it succeeds, in its own output form.
std::string resposta(Ferramenta f) {
    switch (f) {
        case Ferramenta::claude:
            // One JSON object per line, with the answer in the last. The cost of 0.25 and the 3
            // turns are what the consumption checks expect back.
            return json{{"type", "system"}}.dump() + "\n" +
                   json{{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", kFinal},
                        {"total_cost_usd", 0.25}, {"num_turns", 3}}
                       .dump() +
                   "\n";
        case Ferramenta::grok: return json{{"text", kFinal}, {"stopReason", "end_turn"}, {"num_turns", 2}}.dump();
        case Ferramenta::codex:
            // Also one object per line, but the text and the usage come in separate events. The
            // 100 input tokens include the 40 cached ones, so the expected consumption is 100 - 40
            // = 60.
            return json{{"type", "thread.started"}, {"thread_id", "t1"}}.dump() + "\n" +
                   json{{"type", "item.completed"}, {"item", {{"type", "agent_message"}, {"text", kFinal}}}}.dump() + "\n" +
                   json{{"type", "turn.completed"},
                        {"usage", {{"input_tokens", 100}, {"cached_input_tokens", 40}, {"output_tokens", 10}}}}
                       .dump() +
                   "\n";
    }
    return "";
}

// The test program installed as the three tools in a temporary home ("grok" in ~/.grok/bin),
// scripted through "$HOME/roteiro-<tool>"; Grok Build's prompt file goes to a folder of the
// test's own.
struct Agentes {
    // The order of these members matters: they are initialised from top to bottom, the paths are
    // built from `pasta`, and `executores` takes the three members above it.
    PastaTemporaria pasta;
    fs::path home = pasta / "home";
    fs::path trabalho = pasta / "trabalho";
    fs::path temporaria = pasta / "tmp";
    AmbienteDosAgentes ambiente{.auxiliares = pasta / "aux", .home = home};
    // The lambda keeps this object's address and reads `temporaria` when called, so an `Agentes`
    // has to stay where it was built.
    AjustesDosExecutores ajustes{.fuso = Fuso::utc(), .pastaTemporaria = [this] { return temporaria; }};
    std::shared_ptr<teste::RelogioDeTeste> relogio = std::make_shared<teste::RelogioDeTeste>(kAgora);
    Executores executores{ambiente, relogio, ajustes};

    // Builds the runner again after a change of `ambiente` or `ajustes`.
    void refazer() { executores = Executores(ambiente, relogio, ajustes); }

    Agentes() {
        // The working and temporary folders must exist before a run; the tests that need a missing
        // folder name another path.
        for (const auto& p : {home / ".local/bin", home / ".grok/bin", trabalho, temporaria, pasta / "aux"})
            fs::create_directories(p);
        fs::create_symlink(ZENTRIVO_AGENTE_FALSO, home / ".local/bin/claude");
        fs::create_symlink(ZENTRIVO_AGENTE_FALSO, home / ".local/bin/codex");
        fs::create_symlink(ZENTRIVO_AGENTE_FALSO, home / ".grok/bin/grok");
    }

    fs::path registro(Ferramenta f) const { return home / ("registro-" + std::string(rawValue(f)) + ".json"); }

    // Records what the tool received, then plays `depois` (by default, the tool's answer).
    void roteiro(Ferramenta f, const std::string& depois = "") {
        // The answer file is written even when `depois` replaces it in the script. Each call
        // overwrites the tool's previous script, so a test can play several runs in a row on one
        // `Agentes`.
        auto nome = std::string(rawValue(f));
        auto arquivo = pasta.escrever("respostas/" + nome, resposta(f));
        // Without this a run that never reached the tool would be judged by the record of an
        // earlier one.
        fs::remove(registro(f));
        pasta.escrever("home/roteiro-" + nome,
                       "ler\nregistrar " + registro(f).string() + "\n" + (depois.empty() ? "copiar " + arquivo.string() : depois) + "\n");
    }

    json recebido(Ferramenta f) const { return json::parse(PastaTemporaria::ler(registro(f))); }

    // What is left in the folder given for Grok Build's prompt file; an empty list means that the
    // file was removed.
    std::vector<std::string> restos() const {
        std::vector<std::string> nomes;
        for (const auto& e : fs::directory_iterator(temporaria)) nomes.push_back(e.path().filename().string());
        return nomes;
    }
};

// Runs `f` and returns a copy of the E it throws, so the caller can check its fields. Another
// standard exception is reported with its text and thrown again. When nothing is thrown there is
// no E to return, so the failure is recorded and a runtime_error ends the test.
template <typename E>
E falha(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other error: " << e.what();
        throw;
    }
    ADD_FAILURE() << "no error";
    throw std::runtime_error("no error");
}

// Takes `a` by value: lists used by several cases, such as `comuns`, stay unchanged.
Lista mais(Lista a, const Lista& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Compares whole argument lists, for each role and tool, first without and then with a configured
// model. The order of the flags and of the rules inside a comma-separated string counts, so a
// change to the runner's lists has to be made here too.
TEST(Executores, CommandLinesOfEveryToolAndRole) {
    const std::string semCofre =
        "Bash(security:*),Bash(/usr/bin/security:*),Bash(env security:*),Bash(command security:*),Bash(secret-tool:*),"
        "Bash(/usr/bin/secret-tool:*),Bash(env secret-tool:*)";
    const std::string semRede = "WebFetch,WebSearch,Bash(curl:*),Bash(wget:*),Bash(ssh:*),Bash(scp:*),Bash(sudo:*)," + semCofre;
    const std::string semEdicao = "Edit,Write,MultiEdit";
    const std::string leitura =
        "Read,Grep,Glob,Bash(git log:*),Bash(git show:*),Bash(git grep:*),Bash(git diff:*),Bash(ls:*)";
    const std::string figma = "mcp__figma,mcp__Figma,mcp__claude_ai_Figma,mcp__plugin_figma_figma";
    // Takes the turn limit, the allowed tools and the denied tools; what only one role has, such
    // as "--chrome", is appended with `mais`.
    auto claude = [](std::string n, std::string a, std::string d) {
        return Lista{"-p", "--output-format", "stream-json", "--verbose", "--max-turns", n, "--allowedTools", a,
                     "--disallowedTools", d};
    };
    const Lista comuns{"--disable-web-search", "--deny", "Bash(curl*)", "--deny", "Bash(wget*)", "--deny", "Bash(ssh*)",
                       "--deny", "Bash(scp*)", "--deny", "Bash(sudo*)", "--deny", "Bash(security*)", "--deny",
                       "Bash(/usr/bin/security*)", "--deny", "Bash(env security*)", "--deny", "Bash(command security*)",
                       "--deny", "Bash(secret-tool*)", "--deny", "Bash(/usr/bin/secret-tool*)", "--deny",
                       "Bash(env secret-tool*)"};
    const Lista grokUx{"--permission-mode", "dontAsk", "--disallowed-tools", "Bash", "--allow", "Read", "--allow", "Grep",
                       "--allow", "Glob", "--allow", "MCPTool(*figma*)", "--allow", "MCPTool(*Figma*)", "--deny", "Edit",
                       "--deny", "Write", "--disable-web-search"};
    // `turnos` is filled for Grok Build only: Claude Code's limit is already inside its arguments,
    // and Codex's command line has none.
    struct Caso {
        Ferramenta ferramenta;
        Papel papel;
        // Claude Code and Codex: everything; Grok Build: between "--cwd DIR" and "--max-turns".
        Lista argumentos;
        std::string turnos = "";
    };
    std::vector<Caso> casos{
        {Ferramenta::claude, Papel::analista, claude("40", leitura, semEdicao + "," + semRede)},
        {Ferramenta::claude, Papel::dev,
         mais(claude("150", "Read,Grep,Glob,Edit,Write,MultiEdit,Bash",
                     semRede + ",Bash(git checkout main:*),Bash(git push:*),Bash(git merge:*),Bash(rm -rf /:*)"),
              {"--permission-mode", "acceptEdits"})},
        {Ferramenta::claude, Papel::ux,
         mais(claude("80", leitura + "," + figma + ",mcp__claude-in-chrome", semEdicao + "," + semRede), {"--chrome"})},
        {Ferramenta::claude, Papel::revisor,
         claude("80", "Read,Grep,Glob,Bash", semEdicao + "," + semRede + ",Bash(git commit:*),Bash(git add:*)")},
        {Ferramenta::claude, Papel::revisorUX, claude("80", leitura + "," + figma, semEdicao + "," + semRede)},
        {Ferramenta::grok, Papel::analista,
         {"--permission-mode", "dontAsk", "--sandbox", "strict", "--disable-web-search", "--allow", "Read", "--allow",
          "Grep", "--allow", "Glob", "--allow", "Bash(git log *)", "--allow", "Bash(git show *)", "--allow",
          "Bash(git grep *)", "--allow", "Bash(git diff *)"},
         "40"},
        {Ferramenta::grok, Papel::dev,
         mais({"--permission-mode", "dontAsk", "--allow", "Read", "--allow", "Grep", "--allow", "Glob", "--allow", "Edit",
               "--allow", "Write", "--allow", "Bash", "--deny", "Bash(git push*)", "--deny", "Bash(git merge*)", "--deny",
               "Bash(git checkout main*)", "--deny", "Bash(rm -rf /*)"},
              comuns),
         "150"},
        {Ferramenta::grok, Papel::ux, grokUx, "80"},
        {Ferramenta::grok, Papel::revisor,
         mais({"--permission-mode", "dontAsk", "--allow", "Read", "--allow", "Grep", "--allow", "Glob", "--allow", "Bash",
               "--deny", "Bash(git commit*)", "--deny", "Bash(git add*)", "--deny", "Bash(git push*)", "--deny",
               "Bash(git merge*)", "--deny", "Edit", "--deny", "Write"},
              comuns),
         "80"},
        {Ferramenta::grok, Papel::revisorUX, grokUx, "80"},
    };
    // Codex's command line differs between roles only in the sandbox: dev and revisor may write in
    // the working folder, the others only read. The loop below puts the real path in the place of
    // "TRABALHO".
    for (Papel p : todosOsPapeis) {
        bool escreve = p == Papel::dev || p == Papel::revisor;
        casos.push_back({Ferramenta::codex, p,
                         {"-a", "never", "exec", "--json", "--color", "never", "--skip-git-repo-check", "--sandbox",
                          escreve ? "workspace-write" : "read-only", "--cd", "TRABALHO", "-"}});
    }
    // Expected ahead of the prompt for Codex in the dev role only; the other Codex roles get the
    // prompt as it is.
    const std::string aviso =
        "Aviso do zentrivo: neste ambiente o `git commit` não é permitido. Faça as alterações e rode os testes, mas deixe "
        "tudo sem commit: o zentrivo grava o commit com a chave do card assim que você concluir.\n\n";
    // Accents, quotes, a dollar sign and a final newline show that the text arrives byte for byte,
    // with no shell expanding $HOME on the way.
    const std::string prompt = "Analise o card ABC-1.\nçã \"aspas\" $HOME\n";

    Agentes t;
    for (bool comModelo : {false, true}) {
        if (comModelo) {
            // The model flag has a different place in each tool: last for Claude Code, before the
            // closing "-" for Codex, and between the turn limit and the prompt file for Grok
            // Build.
            t.ajustes.modelos = {{Ferramenta::claude, "m-claude"}, {Ferramenta::grok, "m-grok"}, {Ferramenta::codex, "m-codex"}};
            t.refazer();
        }
        for (const auto& c : casos) {
            SCOPED_TRACE(std::string(rawValue(c.ferramenta)) + " " + std::string(rawValue(c.papel)) + (comModelo ? " model" : ""));
            t.roteiro(c.ferramenta);
            auto r = t.executores.executar(c.ferramenta, c.papel, prompt, t.trabalho);
            EXPECT_EQ(r.dados, json({{"ok", true}}));
            auto recebido = t.recebido(c.ferramenta);
            EXPECT_EQ(recebido["pasta"], t.trabalho.string());
            Lista esperado = c.argumentos;
            std::string entrada = prompt;
            if (c.ferramenta == Ferramenta::claude) {
                if (comModelo) esperado = mais(esperado, {"--model", "m-claude"});
            } else if (c.ferramenta == Ferramenta::codex) {
                *std::find(esperado.begin(), esperado.end(), "TRABALHO") = t.trabalho.string();
                // `end() - 1` is the "-" argument, which has to stay last, so the flag and its
                // value go in just before it.
                if (comModelo) esperado.insert(esperado.end() - 1, {"-m", "m-codex"});
                if (c.papel == Papel::dev) entrada = aviso + prompt;
            } else {
                auto args = recebido["argumentos"].get<Lista>();
                // The last four arguments are "--prompt-file", the path, "--output-format" and
                // "json", so the path sits at size - 3. Its name changes from run to run, which is
                // why the expected list is built from the path received.
                auto arquivo = fs::path(args.at(args.size() - 3));
                EXPECT_EQ(arquivo.parent_path(), t.temporaria);
                EXPECT_TRUE(arquivo.filename().string().starts_with("ztv-prompt-"));
                // 11 characters of prefix, 36 that vary and 4 of ".txt": 51 in all.
                EXPECT_EQ(arquivo.filename().string().size(), std::string("ztv-prompt-").size() + 36 + 4);
                EXPECT_TRUE(arquivo.filename().string().ends_with(".txt"));
                // The fake tool recorded the content and the mode while it ran, as the file is
                // gone once `executar` returns. Mode 600 lets only the owner read and write the
                // prompt.
                EXPECT_EQ(recebido["arquivoDoPrompt"], json({{"conteudo", prompt}, {"modo", "600"}}));
                esperado = mais(mais({"--no-auto-update", "--cwd", t.trabalho.string()}, esperado), {"--max-turns", c.turnos});
                if (comModelo) esperado = mais(esperado, {"-m", "m-grok"});
                esperado = mais(esperado, {"--prompt-file", arquivo.string(), "--output-format", "json"});
                entrada = "";  // no standard input: /dev/null
            }
            EXPECT_EQ(recebido["argumentos"].get<Lista>(), esperado);
            EXPECT_EQ(recebido["entrada"], entrada);
            // Checked after every case, so a leftover file is blamed on the run that left it.
            EXPECT_TRUE(t.restos().empty());
        }
    }
    std::vector<std::pair<int, std::chrono::seconds>> limitesEsperados{{40, 900s}, {150, 3600s}, {80, 2400s}, {80, 2400s}, {80, 2400s}};
    for (std::size_t i = 0; i < todosOsPapeis.size(); ++i) {
        auto l = limites(todosOsPapeis[i]);
        EXPECT_EQ(std::pair(l.turnos, l.tempo), limitesEsperados[i]) << rawValue(todosOsPapeis[i]);
    }
}

// Checks the environment twice: as the runner reports it and as a started tool sees it.
TEST(Executores, AgentsGetOnlyTheCuratedEnvironment) {
    Agentes t;
    // A mix of what passes and what does not. The proxy settings, LC_ALL, USER and Term go through
    // with their values; lc_all, SSH_AGENT_PID, the GIT_ variables and the API key are dropped;
    // PATH and HOME are replaced by the runner's own.
    t.ajustes.origem = {{"https_proxy", "http://proxy:3128"}, {"NO_PROXY", "localhost"}, {"LC_ALL", "pt_BR.UTF-8"},
                        {"lc_all", "C"},  {"SSH_AGENT_PID", "42"},     {"PATH", "/opt/evil/bin"},
                        {"HOME", "/root"}, {"USER", "ana"},            {"GIT_DIR", "/x/.git"},
                        {"GIT_EXEC_PATH", "/x"}, {"Term", "xterm"},    {"ANTHROPIC_API_KEY", "segredo"}};
    t.refazer();
    auto aux = (t.pasta / "aux").string();
    auto home = t.home.string();
    // The helpers folder comes first in PATH, then the two tool folders of the home, then the
    // system's. Nothing of the inherited "/opt/evil/bin" remains.
    std::map<std::string, std::string> esperado{
        {"https_proxy", "http://proxy:3128"}, {"NO_PROXY", "localhost"}, {"LC_ALL", "pt_BR.UTF-8"}, {"USER", "ana"},
        {"Term", "xterm"}, {"PATH", aux + ":" + home + "/.local/bin:" + home + "/.grok/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
        {"HOME", home}};
    EXPECT_EQ(t.executores.ambienteDosAgentes(), esperado);
    t.roteiro(Ferramenta::codex);
    t.executores.executar(Ferramenta::codex, Papel::analista, "p", t.trabalho);
    EXPECT_EQ(t.recebido(Ferramenta::codex)["ambiente"].get<decltype(esperado)>(), esperado);

    // A git installation in the helpers folder brings its helper programs and templates.
    fs::create_directories(t.pasta / "share/git-core/templates");
    // There is no `refazer` after this, so the check below also shows that the helpers folder is
    // looked at on the call and not when the runner is built.
    t.pasta.escrever("aux/git-upload-pack", "#!/bin/sh\n");
    fs::permissions(t.pasta / "aux/git-upload-pack", fs::perms(0755));
    esperado["GIT_EXEC_PATH"] = aux;
    esperado["GIT_TEMPLATE_DIR"] = (t.pasta / "share/git-core/templates").string();
    EXPECT_EQ(t.executores.ambienteDosAgentes(), esperado);

    // Without the git program there is no environment at all, rather than one that lacks the git
    // entries.
    t.ambiente.programaDoGit = t.pasta / "sem-git";
    t.refazer();
    EXPECT_EQ(t.executores.ambienteDosAgentes(), std::nullopt);
}

// Removes one obstacle at a time and expects the error of the next. Codex is missing from the
// start, yet the first round still reports git for it, which proves that git is checked first.
TEST(Executores, ChecksGitThenToolThenPromptFileBeforeRunning) {
    Agentes t;
    fs::remove(t.home / ".local/bin/codex");
    // Each script would write a record as soon as its tool ran; the last line of the test relies
    // on this to show that none was started.
    for (auto f : todasAsFerramentas) t.roteiro(f);

    t.ambiente.programaDoGit = t.pasta / "sem-git";
    t.refazer();
    for (auto f : todasAsFerramentas) {
        auto e = falha<FalhaDoAgente>([&] { t.executores.executar(f, Papel::dev, "p", t.trabalho); });
        EXPECT_EQ(e.description(), std::string(nome(f)) + ": sem o git embutido no app os agentes não rodam.");
        EXPECT_EQ(e.consumo, Consumo{});
    }
    // With git found, the missing Codex is the next thing to be reported.
    t.ambiente.programaDoGit = "/usr/bin/git";
    t.refazer();
    auto e = falha<FalhaDoAgente>([&] { t.executores.executar(Ferramenta::codex, Papel::dev, "p", t.trabalho); });
    EXPECT_EQ(e.description(), "Codex não encontrado nesta máquina.");

    // The prompt file can fail in two ways, a folder that does not exist and a folder function
    // that throws; both have to end in the same message and not let the inner error out.
    t.ajustes.pastaTemporaria = [&] { return t.pasta / "não-existe"; };
    t.refazer();
    e = falha<FalhaDoAgente>([&] { t.executores.executar(Ferramenta::grok, Papel::dev, "p", t.trabalho); });
    EXPECT_EQ(e.description(), "Grok Build: o arquivo do prompt não foi gravado.");
    EXPECT_EQ(e.consumo, Consumo{});
    t.ajustes.pastaTemporaria = []() -> fs::path { throw std::runtime_error("sem pasta"); };
    t.refazer();
    e = falha<FalhaDoAgente>([&] { t.executores.executar(Ferramenta::grok, Papel::dev, "p", t.trabalho); });
    EXPECT_EQ(e.description(), "Grok Build: o arquivo do prompt não foi gravado.");
    for (auto f : todasAsFerramentas) EXPECT_FALSE(fs::exists(t.registro(f)));
}

// Goes through the ways a Grok Build run can end: an answer, the time limit, a start that fails
// and an output that is refused. The temporary folder must be empty after each.
TEST(Executores, GrokPromptFileIsNeverLeftBehind) {
    struct Caso {
        std::string nome;
        std::string roteiro;  // empty: the answer
        fs::path pasta;       // empty: the working folder
        std::string erro;     // empty: an answer
    };
    Agentes t;
    std::vector<Caso> casos{
        {"answer", "", {}, ""},
        {"killed at the limit", "esperar", {}, "Grok Build (dev) passou do tempo limite de 1s sem responder nada; "
                                               "credencial do Grok inválida? Rode `grok login` e conclua no navegador."},
        {"does not start", "", t.pasta / "sumiu", "grok não abriu: No such file or directory"},
        {"answer rejected", "saida não é json", {}, "Grok Build (dev): a saída não veio em JSON"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        t.roteiro(Ferramenta::grok, c.roteiro);
        auto rodar = [&] {
            // The limit of one second keeps the waiting case short, and its expected message
            // quotes it as "1s".
            t.executores.executar(Ferramenta::grok, Papel::dev, "p", c.pasta.empty() ? t.trabalho : c.pasta, 1s);
        };
        if (c.erro.empty()) {
            rodar();
        } else {
            EXPECT_EQ(falha<FalhaDoAgente>(rodar).description(), c.erro);
        }
        EXPECT_TRUE(t.restos().empty());
    }
}

// The same three endings for each tool: an answer with its consumption, a plain failure with the
// exit code and the tool's error text, and a usage limit, which has an error type of its own.
TEST(Executores, EachToolRunsToAnAnswerAFailureAndAUsageLimit) {
    Agentes t;
    for (auto f : todasAsFerramentas) {
        SCOPED_TRACE(rawValue(f));
        std::string nomeDaFerramenta(nome(f));

        t.roteiro(f);
        auto r = t.executores.executar(f, Papel::revisor, "p", t.trabalho);
        EXPECT_EQ(r.dados, json({{"ok", true}}));
        // 3 and 2 are the `num_turns` of the scripted answers. Codex's answer has no such field,
        // only one "turn.completed" event, and counts as 1.
        EXPECT_EQ(r.consumo.turnos, f == Ferramenta::claude ? 3 : f == Ferramenta::grok ? 2 : 1);
        if (f == Ferramenta::claude) {
            EXPECT_EQ(r.consumo.custoUSD, 0.25);
        }
        if (f == Ferramenta::codex) {
            EXPECT_EQ(r.consumo.tokensEntrada, 60);
            EXPECT_EQ(r.consumo.tokensSaida, 10);
        }

        t.roteiro(f, "erro deu errado\nsair 2");
        auto e = falha<FalhaDoAgente>([&] { t.executores.executar(f, Papel::revisor, "p", t.trabalho); });
        EXPECT_EQ(e.description(), nomeDaFerramenta + " (revisor): saiu com código 2: deu errado");

        t.roteiro(f, "erro You've hit your usage limit. It resets 3pm (UTC).\nsair 1");
        auto l = falha<LimiteAtingido>([&] { t.executores.executar(f, Papel::revisor, "p", t.trabalho); });
        EXPECT_EQ(l.ferramenta, f);
        // The reset at 15:00 UTC plus a margin of two minutes: from noon, the run may resume at
        // 15:02.
        EXPECT_EQ(l.retomada, kAgora + 3h + 2min);
    }
    EXPECT_TRUE(t.restos().empty());
}

// Calls `rodarTurno` through the `TurnoDoAgente` interface with a stop token, and expects the stop
// to end the tool's whole process group, not just the call.
TEST(Executores, AStopThroughTheTurnSeamEndsTheRunAtOnce) {
    Agentes t;
    teste::AvisoDoFilho aviso(t.pasta / "aviso");
    // The script gives its notice before it starts to wait, so the stop finds the tool already
    // running.
    t.roteiro(Ferramenta::claude, "neto grupo ambos\navisar " + aviso.caminho().string() + "\nesperar");
    const TurnoDoAgente& turno = t.executores;
    auto r = teste::pararQuandoAvisar(aviso, [&](std::stop_token parar) {
        turno.rodarTurno(Ferramenta::claude, Papel::dev, "p", t.trabalho, std::nullopt, std::move(parar));
    });
    // Has to be an ASSERT: the group is dereferenced two lines below, which an empty optional does
    // not allow.
    ASSERT_TRUE(r.grupo);
    EXPECT_TRUE(r.aTempo);
    EXPECT_TRUE(teste::grupoTerminou(*r.grupo, 10s));
    EXPECT_EQ(teste::fraseDe<FalhaDoAgente>(r.erro), "claude interrompido");
}

}  // namespace
}  // namespace zentrivo

#include "Nucleo/Agentes/Executores.hpp"

#include "Nucleo/Agentes/Interpretacao.hpp"
#include "Nucleo/Agentes/RodarAgente.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Base/Uuid.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace zentrivo {

namespace fs = std::filesystem;
using Lista = std::vector<std::string>;

namespace {

Lista juntas(std::initializer_list<const Lista*> listas) {
    Lista r;
    for (const Lista* l : listas) r.insert(r.end(), l->begin(), l->end());
    return r;
}

std::string unidas(const Lista& lista) {
    std::string r;
    for (const auto& item : lista) {
        if (!r.empty()) r += ',';
        r += item;
    }
    return r;
}

void pares(Lista& args, const char* opcao, std::initializer_list<const char*> entradas) {
    for (const char* e : entradas) {
        args.emplace_back(opcao);
        args.emplace_back(e);
    }
}

// "--disable-web-search" and the network and secret-store refusals of Grok Build.
void restricoesComuns(Lista& args) {
    args.emplace_back("--disable-web-search");
    pares(args, "--deny", {"Bash(curl*)", "Bash(wget*)", "Bash(ssh*)", "Bash(scp*)", "Bash(sudo*)"});
    for (std::string entrada : Executores::semCofre()) {
        for (auto p = entrada.find(":*)"); p != std::string::npos; p = entrada.find(":*)", p + 2))
            entrada.replace(p, 3, "*)");
        args.emplace_back("--deny");
        args.push_back(std::move(entrada));
    }
}

}  // namespace

LimitesDoPapel limites(Papel papel) {
    using std::chrono::seconds;
    switch (papel) {
        case Papel::analista: return {40, seconds(900)};
        case Papel::dev: return {150, seconds(3600)};
        case Papel::ux:
        case Papel::revisor:
        case Papel::revisorUX: return {80, seconds(2400)};
    }
    return {80, seconds(2400)};
}

Executores::Executores(AmbienteDosAgentes ambiente, std::shared_ptr<Relogio> relogio, AjustesDosExecutores ajustes)
    : ambiente_(std::move(ambiente)), relogio_(std::move(relogio)), ajustes_(std::move(ajustes)) {
    if (!relogio_) throw std::invalid_argument("executores sem relógio");
    if (!ajustes_.pastaTemporaria) ajustes_.pastaTemporaria = Arquivos::pastaTemporaria;
}

ResultadoDoAgente Executores::executar(Ferramenta ferramenta, Papel papel, const std::string& prompt,
                                        const fs::path& em, std::optional<std::chrono::nanoseconds> tempo,
                                        std::stop_token parar) const {
    const std::string nomeDaFerramenta(nome(ferramenta));
    auto variaveis = ambienteDosAgentes();
    if (!variaveis) throw FalhaDoAgente(nomeDaFerramenta + ": sem o git embutido no app os agentes não rodam.");
    auto programa = ambiente_.caminho(ferramenta);
    if (!programa) throw FalhaDoAgente(nomeDaFerramenta + " não encontrado nesta máquina.");

    Arquivos::RemoverAoSair arquivo;  // the prompt file, removed when the run ends
    if (ferramenta == Ferramenta::grok) {
        bool gravado = false;
        try {
            fs::path caminho = ajustes_.pastaTemporaria() / ("ztv-prompt-" + Uuid::novo().texto() + ".txt");
            arquivo.caminho = caminho;
            Arquivos::criarPrivado(caminho, prompt);
            gravado = true;
        } catch (const std::exception&) {
            gravado = false;
        }
        if (!gravado) throw FalhaDoAgente("Grok Build: o arquivo do prompt não foi gravado.");
    }

    auto [args, entrada] = argumentos(ferramenta, papel, prompt, em, arquivo.caminho);
    std::chrono::nanoseconds limite = tempo.value_or(limites(papel).tempo);
    SaidaDoAgente saida = rodarAgente(*programa, args, em, *variaveis, entrada, limite, std::move(parar));
    return agentes::interpretar(ferramenta, papel, saida, limite,
                                agentes::ContextoDaInterpretacao{
                                    .home = ambiente_.home,
                                    .modelos = ajustes_.modelos,
                                    .fuso = ajustes_.fuso,
                                    .relogio = [relogio = relogio_] { return relogio->agora(); }});
}

const Lista& Executores::semCofre() {
    static const Lista l{"Bash(security:*)",   "Bash(/usr/bin/security:*)",    "Bash(env security:*)",
                         "Bash(command security:*)", "Bash(secret-tool:*)", "Bash(/usr/bin/secret-tool:*)",
                         "Bash(env secret-tool:*)"};
    return l;
}

const Lista& Executores::semRede() {
    static const Lista l = [] {
        Lista r{"WebFetch", "WebSearch", "Bash(curl:*)", "Bash(wget:*)", "Bash(ssh:*)", "Bash(scp:*)", "Bash(sudo:*)"};
        r.insert(r.end(), semCofre().begin(), semCofre().end());
        return r;
    }();
    return l;
}

const Lista& Executores::semEdicao() {
    static const Lista l{"Edit", "Write", "MultiEdit"};
    return l;
}

const Lista& Executores::leitura() {
    static const Lista l{"Read",          "Grep",          "Glob",          "Bash(git log:*)",
                         "Bash(git show:*)", "Bash(git grep:*)", "Bash(git diff:*)", "Bash(ls:*)"};
    return l;
}

const Lista& Executores::figma() {
    // The third is the name Claude Code gives the Figma connector of its vendor's web app.
    static const Lista l{"mcp__figma", "mcp__Figma", "mcp__claude_ai_Figma", "mcp__plugin_figma_figma"};
    return l;
}

const Lista& Executores::listaDoAmbiente() {
    static const Lista l{"USER", "LOGNAME",       "SHELL",          "TMPDIR",     "LANG",    "TERM",
                         "SSH_AUTH_SOCK", "__CF_USER_TEXT_ENCODING", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"};
    return l;
}

const std::string& Executores::avisoDoCodex() {
    static const std::string aviso =
        "Aviso do zentrivo: neste ambiente o `git commit` não é permitido. Faça as alterações e rode os testes, "
        "mas deixe tudo sem commit: o zentrivo grava o commit com a chave do card assim que você concluir.\n\n";
    return aviso;
}

PermissoesDoClaude Executores::claude(Papel papel) {
    static const Lista chrome{"mcp__claude-in-chrome"};
    switch (papel) {
        case Papel::analista: return {leitura(), juntas({&semEdicao(), &semRede()}), std::nullopt, {}};
        case Papel::dev: {
            static const Lista proibidas{"Bash(git checkout main:*)", "Bash(git push:*)", "Bash(git merge:*)",
                                         "Bash(rm -rf /:*)"};
            return {{"Read", "Grep", "Glob", "Edit", "Write", "MultiEdit", "Bash"},
                    juntas({&semRede(), &proibidas}),
                    "acceptEdits",
                    {}};
        }
        case Papel::ux:
            return {juntas({&leitura(), &figma(), &chrome}), juntas({&semEdicao(), &semRede()}), std::nullopt,
                    {"--chrome"}};
        case Papel::revisor: {
            static const Lista proibidas{"Bash(git commit:*)", "Bash(git add:*)"};
            return {{"Read", "Grep", "Glob", "Bash"}, juntas({&semEdicao(), &semRede(), &proibidas}), std::nullopt, {}};
        }
        case Papel::revisorUX:
            return {juntas({&leitura(), &figma()}), juntas({&semEdicao(), &semRede()}), std::nullopt, {}};
    }
    return {};
}

Lista Executores::grok(Papel papel) {
    Lista a{"--permission-mode", "dontAsk"};
    switch (papel) {
        case Papel::analista:
            a.insert(a.end(), {"--sandbox", "strict", "--disable-web-search"});
            pares(a, "--allow", {"Read", "Grep", "Glob"});
            pares(a, "--allow", {"Bash(git log *)", "Bash(git show *)", "Bash(git grep *)", "Bash(git diff *)"});
            break;
        case Papel::dev:
            pares(a, "--allow", {"Read", "Grep", "Glob", "Edit", "Write", "Bash"});
            pares(a, "--deny", {"Bash(git push*)", "Bash(git merge*)", "Bash(git checkout main*)", "Bash(rm -rf /*)"});
            restricoesComuns(a);
            break;
        case Papel::ux:
        case Papel::revisorUX:
            a.insert(a.end(), {"--disallowed-tools", "Bash"});
            pares(a, "--allow", {"Read", "Grep", "Glob", "MCPTool(*figma*)", "MCPTool(*Figma*)"});
            pares(a, "--deny", {"Edit", "Write"});
            a.emplace_back("--disable-web-search");
            break;
        case Papel::revisor:
            pares(a, "--allow", {"Read", "Grep", "Glob", "Bash"});
            pares(a, "--deny",
                  {"Bash(git commit*)", "Bash(git add*)", "Bash(git push*)", "Bash(git merge*)", "Edit", "Write"});
            restricoesComuns(a);
            break;
    }
    return a;
}

std::pair<Lista, std::optional<std::string>> Executores::argumentos(Ferramenta ferramenta, Papel papel,
                                                                     const std::string& prompt, const fs::path& pasta,
                                                                     const std::optional<fs::path>& arquivo) const {
    std::string turnos = std::to_string(limites(papel).turnos);
    auto modelo = ajustes_.modelos.find(ferramenta);
    bool comModelo = modelo != ajustes_.modelos.end();
    Lista a;
    switch (ferramenta) {
        case Ferramenta::claude: {
            auto p = claude(papel);
            a = {"-p", "--output-format", "stream-json", "--verbose", "--max-turns", turnos,
                 "--allowedTools", unidas(p.permitidas), "--disallowedTools", unidas(p.bloqueadas)};
            if (p.modo) a.insert(a.end(), {"--permission-mode", *p.modo});
            a.insert(a.end(), p.extras.begin(), p.extras.end());
            if (comModelo) a.insert(a.end(), {"--model", modelo->second});
            return {std::move(a), prompt};
        }
        case Ferramenta::grok: {
            a = {"--no-auto-update", "--cwd", pasta.string()};
            auto g = grok(papel);
            a.insert(a.end(), g.begin(), g.end());
            a.insert(a.end(), {"--max-turns", turnos});
            if (comModelo) a.insert(a.end(), {"-m", modelo->second});
            a.insert(a.end(), {"--prompt-file", arquivo ? arquivo->string() : "", "--output-format", "json"});
            return {std::move(a), std::nullopt};
        }
        case Ferramenta::codex: {
            bool escreve = papel == Papel::dev || papel == Papel::revisor;
            a = {"-a", "never", "exec", "--json", "--color", "never", "--skip-git-repo-check", "--sandbox",
                 escreve ? "workspace-write" : "read-only", "--cd", pasta.string()};
            if (comModelo) a.insert(a.end(), {"-m", modelo->second});
            a.emplace_back("-");
            return {std::move(a), papel == Papel::dev ? avisoDoCodex() + prompt : prompt};
        }
    }
    return {};
}

std::optional<std::map<std::string, std::string>> Executores::ambienteDosAgentes() const {
    auto path = ambiente_.path();
    if (!path) return std::nullopt;
    const auto& lista = listaDoAmbiente();
    std::map<std::string, std::string> r;
    for (const auto& [nome, valor] : ajustes_.origem) {
        // The name is upper-cased only to test it: a lower-case proxy variable passes under
        // its own name. The locale prefix is tested as written.
        bool naLista = std::find(lista.begin(), lista.end(), Texto::maiusculasAscii(nome)) != lista.end();
        if (naLista || nome.starts_with("LC_")) r[nome] = valor;
    }
    r["PATH"] = *path;
    r["HOME"] = ambiente_.home.string();
    for (auto& [nome, valor] : ambiente_.variaveisDoGit()) r[nome] = valor;
    return r;
}

}  // namespace zentrivo

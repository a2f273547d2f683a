// agente_falso: a scripted stand-in for an agent tool (or git, or any program) in tests.
//
//   agente_falso --roteiro FILE [ARGS...]   runs the script FILE
//   agente_falso [ARGS...]                  runs "$HOME/roteiro-<NAME>", NAME being the last
//                                           component of argv[0]: a copy or link named "claude"
//                                           reads "$HOME/roteiro-claude"
//
// Per-call scripts: when "$HOME/roteiros-<NAME>/" holds files, each run takes the first one by
// name (renaming it to "<file>.usado", so concurrent runs never share one) and runs it instead;
// once they are used up, "$HOME/roteiro-<NAME>" runs again.
//
// A wrapper for places that take a bare program path:
//   #!/bin/sh
//   exec /path/to/agente_falso --roteiro /path/to/script "$@"
//
// The script is a text file read whole, then run one line at a time. Blank lines and lines
// starting with "#" are skipped. A line is a command, then (after one space) its argument.
// At the end of the script the program exits 0.
//
//   saida TEXT        write TEXT and a line feed on standard output
//   erro TEXT         the same on standard error
//                     TEXT escapes: \n \r \t, \\ (a backslash), \xHH (any byte, e.g. invalid
//                     UTF-8), and \c at the very end: no line feed after the text
//   copiar FILE       write the bytes of FILE on standard output
//   bytes-saida N     write N bytes on standard output (lines of 63 letters and a line feed;
//                     the last line may be short)
//   bytes-erro N      the same on standard error
//   ler               read standard input to its end and keep the bytes
//   ignorar           close standard input without reading it
//   ecoar             write the bytes kept by "ler" on standard output
//   descritores       write "descritores" and, for each open descriptor in ascending order,
//                     " N=WHAT" (WHAT: "pipe", "socket" or the file's path), then a line feed,
//                     on standard output
//   sinais            write "bloqueados HEX" and "ignorados HEX" lines (the SigBlk and SigIgn
//                     masks of /proc/self/status) on standard output
//   grupo             write "grupo PID PGID" and a line feed on standard output
//   registrar FILE    write a JSON object to FILE: "argumentos" (the arguments after argv[0],
//                     without "--roteiro FILE"), "pasta" (working folder), "ambiente" (object)
//                     and "entrada" (the bytes kept by "ler", invalid UTF-8 replaced); when
//                     the arguments hold "--prompt-file PATH" with a non-empty PATH, also
//                     "arquivoDoPrompt": {"conteudo": the file's text, "modo": its permission
//                     bits in octal, e.g. "600"}, or null when the file cannot be read.
//                     When FILE is a folder, the object goes to a new file in it named
//                     "<nanoseconds since the epoch>-<pid>.json" (names sort by time)
//   neto MODE PIPES   start a grandchild that keeps PIPES ("saida", "erro" or "ambos") open and
//                     waits until it is killed; MODE "grupo" leaves it in this process group,
//                     "sessao" moves it to a new session (out of the group). Once it is set up,
//                     "neto PID" and a line feed are written on standard error
//   avisar FILE       open FILE (a FIFO the test reads) for writing and write "PID PGID" and a
//                     line feed to it: tells a test that the script got this far
//   esperar           wait until killed
//   sinal N           end by signal N (with its default action)
//   sair N            exit with status N
//   commit MSG        in the working folder: write a new file "trabalho-<pid>-<n>.txt", then
//                     "git add -A" and "git commit -q -m MSG" (identity "Agente Falso");
//                     a failing git ends the program with status 125
//   sujar FILE        write FILE (relative to the working folder) and leave it uncommitted
//   dormir MS         sleep MS milliseconds
//   se-pasta PREFIX   the lines up to the next "fim" run only when the last component of the
//                     working folder starts with PREFIX (blocks do not nest)
//
// Every wait ends after 300 s at the latest, so a forgotten process does not live on.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

constexpr unsigned kEsperaMaxima = 300;

[[noreturn]] void morrer(const std::string& motivo) {
    std::string linha = "agente_falso: " + motivo + "\n";
    (void)!::write(2, linha.data(), linha.size());
    std::_Exit(125);
}

void escreverTudo(int fd, const char* dados, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, dados, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) std::_Exit(124);  // the reader is gone
        dados += w;
        n -= static_cast<std::size_t>(w);
    }
}

void escreverTudo(int fd, const std::string& s) { escreverTudo(fd, s.data(), s.size()); }

std::string lerArquivo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) morrer("não abriu " + caminho);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    morrer("escape \\x inválido");
}

std::string texto(const std::string& arg) {
    std::string r;
    bool quebra = true;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        if (arg[i] != '\\' || i + 1 == arg.size()) {
            r += arg[i];
            continue;
        }
        char c = arg[++i];
        switch (c) {
            case 'n': r += '\n'; break;
            case 'r': r += '\r'; break;
            case 't': r += '\t'; break;
            case '\\': r += '\\'; break;
            case 'c':
                if (i + 1 != arg.size()) morrer("\\c só no fim");
                quebra = false;
                break;
            case 'x':
                if (i + 2 >= arg.size()) morrer("escape \\x inválido");
                r += static_cast<char>(hex(arg[i + 1]) * 16 + hex(arg[i + 2]));
                i += 2;
                break;
            default: morrer(std::string("escape desconhecido \\") + c);
        }
    }
    if (quebra) r += '\n';
    return r;
}

long long numero(const std::string& arg) {
    char* fim = nullptr;
    errno = 0;
    long long n = std::strtoll(arg.c_str(), &fim, 10);
    if (arg.empty() || *fim || errno) morrer("número inválido: " + arg);
    return n;
}

void bytes(int fd, long long total) {
    static const std::string bloco = [] {
        std::string linha(63, 'a');
        for (int i = 0; i < 63; ++i) linha[i] = static_cast<char>('a' + i % 26);
        linha += '\n';
        std::string b;
        while (b.size() < 65536) b += linha;
        return b;
    }();
    while (total > 0) {
        auto n = static_cast<std::size_t>(std::min<long long>(total, static_cast<long long>(bloco.size())));
        escreverTudo(fd, bloco.data(), n);
        total -= static_cast<long long>(n);
    }
}

std::string lerEntrada() {
    std::string r;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return r;
        r.append(buf, static_cast<std::size_t>(n));
    }
}

void descritores() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) morrer("sem /proc/self/fd");
    std::map<int, std::string> abertos;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        int fd = std::atoi(e->d_name);
        if (fd == ::dirfd(d)) continue;
        char alvo[4096];
        ssize_t n = ::readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), alvo, sizeof alvo - 1);
        std::string que = n > 0 ? std::string(alvo, static_cast<std::size_t>(n)) : "?";
        if (que.rfind("pipe:", 0) == 0) que = "pipe";
        if (que.rfind("socket:", 0) == 0) que = "socket";
        abertos[fd] = que;
    }
    ::closedir(d);
    std::string linha = "descritores";
    for (const auto& [fd, que] : abertos) linha += " " + std::to_string(fd) + "=" + que;
    escreverTudo(1, linha + "\n");
}

void sinais() {
    std::istringstream status(lerArquivo("/proc/self/status"));
    std::string linha, r;
    while (std::getline(status, linha)) {
        if (linha.rfind("SigBlk:", 0) == 0) r += "bloqueados " + linha.substr(linha.find_first_not_of(" \t", 7)) + "\n";
        if (linha.rfind("SigIgn:", 0) == 0) r += "ignorados " + linha.substr(linha.find_first_not_of(" \t", 7)) + "\n";
    }
    escreverTudo(1, r);
}

[[noreturn]] void esperar() {
    ::alarm(kEsperaMaxima);
    for (;;) ::pause();
}

void avisar(const std::string& arquivo) {
    int fd;
    do {
        fd = ::open(arquivo.c_str(), O_WRONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) morrer("avisar: " + arquivo);
    escreverTudo(fd, std::to_string(::getpid()) + " " + std::to_string(::getpgrp()) + "\n");
    ::close(fd);
}

void neto(const std::string& arg) {
    auto espaco = arg.find(' ');
    std::string modo = arg.substr(0, espaco);
    std::string pipes = espaco == std::string::npos ? "ambos" : arg.substr(espaco + 1);
    if ((modo != "grupo" && modo != "sessao") || (pipes != "saida" && pipes != "erro" && pipes != "ambos")) {
        morrer("neto: " + arg);
    }
    int pronto[2];
    if (::pipe(pronto) != 0) morrer("pipe");
    pid_t pid = ::fork();
    if (pid < 0) morrer("fork");
    if (pid == 0) {
        ::close(pronto[0]);
        int nulo = ::open("/dev/null", O_RDWR);
        ::dup2(nulo, 0);
        if (pipes == "erro") ::dup2(nulo, 1);
        if (pipes == "saida") ::dup2(nulo, 2);
        ::close(nulo);
        if (modo == "sessao" && ::setsid() < 0) std::_Exit(126);
        escreverTudo(pronto[1], "x", 1);
        ::close(pronto[1]);
        esperar();
    }
    ::close(pronto[1]);
    char c;
    while (::read(pronto[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::close(pronto[0]);
    escreverTudo(2, "neto " + std::to_string(pid) + "\n");
}

void registrar(const std::string& arquivo, const std::vector<std::string>& argumentos, const std::string& entrada) {
    nlohmann::json r;
    r["argumentos"] = argumentos;
    char pasta[4096];
    r["pasta"] = ::getcwd(pasta, sizeof pasta) ? pasta : "";
    nlohmann::json ambiente = nlohmann::json::object();
    for (char** e = environ; e && *e; ++e) {
        std::string par = *e;
        auto igual = par.find('=');
        ambiente[par.substr(0, igual)] = igual == std::string::npos ? "" : par.substr(igual + 1);
    }
    r["ambiente"] = ambiente;
    r["entrada"] = entrada;
    for (std::size_t i = 0; i + 1 < argumentos.size(); ++i) {
        if (argumentos[i] != "--prompt-file" || argumentos[i + 1].empty()) continue;
        const std::string& prompt = argumentos[i + 1];
        struct stat st {};
        std::ifstream p(prompt, std::ios::binary);
        if (::stat(prompt.c_str(), &st) != 0 || !p) {
            r["arquivoDoPrompt"] = nullptr;
            break;
        }
        std::ostringstream conteudo;
        conteudo << p.rdbuf();
        char modo[8];
        std::snprintf(modo, sizeof modo, "%o", static_cast<unsigned>(st.st_mode & 07777));
        r["arquivoDoPrompt"] = {{"conteudo", conteudo.str()}, {"modo", modo}};
        break;
    }
    std::string destino = arquivo;
    if (std::filesystem::is_directory(arquivo)) {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        char nome[64];
        std::snprintf(nome, sizeof nome, "/%020lld-%d.json",
                      static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec, static_cast<int>(::getpid()));
        destino += nome;
    }
    std::ofstream f(destino, std::ios::binary | std::ios::trunc);
    f << r.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    if (!f) morrer("não gravou " + destino);
}

// Runs git with `args` in the working folder and waits for it.
void git(std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-c", "user.name=Agente Falso", "-c", "user.email=agente@exemplo.test"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) morrer("fork");
    if (pid == 0) {
        ::execvp("git", argv.data());
        std::_Exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) morrer("git " + args[5] + " falhou");
}

void commit(const std::string& mensagem) {
    static int n = 0;
    std::string arquivo = "trabalho-" + std::to_string(::getpid()) + "-" + std::to_string(++n) + ".txt";
    std::ofstream f(arquivo, std::ios::binary);
    f << mensagem << "\n";
    f.close();
    if (!f) morrer("não gravou " + arquivo);
    git({"add", "-A"});
    git({"commit", "-q", "-m", mensagem});
}

void dormir(long long ms) {
    if (ms < 0 || ms > kEsperaMaxima * 1000LL) morrer("dormir: fora do limite");
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// The next unused per-call script of "$HOME/roteiros-<nome>", taken for this run; else the
// tool's own script.
std::string roteiroDaVez(const std::string& home, const std::string& nome) {
    namespace fs = std::filesystem;
    const fs::path fila = fs::path(home) / ("roteiros-" + nome);
    std::error_code erro;
    std::vector<fs::path> arquivos;
    for (fs::directory_iterator i(fila, erro), fim; !erro && i != fim; i.increment(erro)) {
        if (i->path().extension() != ".usado") arquivos.push_back(i->path());
    }
    std::sort(arquivos.begin(), arquivos.end());
    for (const auto& arquivo : arquivos) {
        std::string usado = arquivo.string() + ".usado";
        if (::rename(arquivo.c_str(), usado.c_str()) == 0) return usado;  // another run may have taken it
    }
    return home + "/roteiro-" + nome;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> argumentos(argv + 1, argv + argc);
    std::string roteiro;
    if (argumentos.size() >= 2 && argumentos[0] == "--roteiro") {
        roteiro = argumentos[1];
        argumentos.erase(argumentos.begin(), argumentos.begin() + 2);
    } else {
        const char* home = std::getenv("HOME");
        std::string nome = argv[0];
        nome = nome.substr(nome.rfind('/') + 1);
        if (!home) morrer("sem --roteiro e sem HOME");
        roteiro = roteiroDaVez(home, nome);
    }

    std::istringstream linhas(lerArquivo(roteiro));
    std::string linha, entrada;
    bool pulando = false;  // inside a "se-pasta" block whose folder does not match
    while (std::getline(linhas, linha)) {
        if (linha.empty() || linha[0] == '#') continue;
        auto espaco = linha.find(' ');
        std::string cmd = linha.substr(0, espaco);
        std::string arg = espaco == std::string::npos ? "" : linha.substr(espaco + 1);
        if (cmd == "fim") {
            pulando = false;
            continue;
        }
        if (pulando) continue;
        if (cmd == "se-pasta") {
            pulando = !std::filesystem::current_path().filename().string().starts_with(arg);
            continue;
        }
        if (cmd == "saida") escreverTudo(1, texto(arg));
        else if (cmd == "erro") escreverTudo(2, texto(arg));
        else if (cmd == "copiar") escreverTudo(1, lerArquivo(arg));
        else if (cmd == "bytes-saida") bytes(1, numero(arg));
        else if (cmd == "bytes-erro") bytes(2, numero(arg));
        else if (cmd == "ler") entrada += lerEntrada();
        else if (cmd == "ignorar") ::close(0);
        else if (cmd == "ecoar") escreverTudo(1, entrada);
        else if (cmd == "descritores") descritores();
        else if (cmd == "sinais") sinais();
        else if (cmd == "grupo") escreverTudo(1, "grupo " + std::to_string(::getpid()) + " " + std::to_string(::getpgrp()) + "\n");
        else if (cmd == "registrar") registrar(arg, argumentos, entrada);
        else if (cmd == "neto") neto(arg);
        else if (cmd == "avisar") avisar(arg);
        else if (cmd == "esperar") esperar();
        else if (cmd == "sinal") {
            int s = static_cast<int>(numero(arg));
            ::signal(s, SIG_DFL);
            sigset_t um;
            sigemptyset(&um);
            sigaddset(&um, s);
            ::sigprocmask(SIG_UNBLOCK, &um, nullptr);
            ::raise(s);
            morrer("o sinal " + arg + " não terminou o programa");
        } else if (cmd == "sair") std::_Exit(static_cast<int>(numero(arg)));
        else if (cmd == "commit") commit(arg);
        else if (cmd == "sujar") {
            std::ofstream f(arg, std::ios::binary);
            f << "sujo\n";
            if (!f) morrer("não gravou " + arg);
        } else if (cmd == "dormir") dormir(numero(arg));
        else morrer("comando desconhecido: " + cmd);
    }
    return 0;
}

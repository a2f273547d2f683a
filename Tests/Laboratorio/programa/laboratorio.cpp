// zentrivo-laboratorio: the fakes of the tests on loopback, so that the program can be tried and
// developed on one machine without a Portal, Jira or Microsoft account. Test tooling only.
//
//   zentrivo-laboratorio PASTA
//
// Starts the fake Portal (it lists the project "ABC", serves its configuration and secrets,
// pairs this machine at sign-in and plays the person who agrees on its authorization page), the
// fake Jira with one card in the queue, the fake Microsoft identity and Graph (the device code
// is accepted at the first poll), a seeded git remote, and a home folder whose "claude" is the
// scripted fake agent program: signed in, and every run an analysis that finds the card ready.
// Writes into PASTA (created when missing):
//   autoridade.pem     the fakes' certificate authority
//   laboratorio.json   what a "laboratorio" build reads (the build setting ZTV_LABORATORIO)
//   ambiente           shell assignments for scripts/run: the Portal's address, the fake's Teams
//                      application, and the git configuration that sends the project's clone
//                      address to the seeded remote
// then prints the addresses and "pronto" on standard output, and stays up until SIGINT or
// SIGTERM (exit status 0).
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/ProjetoNosFalsos.hpp"
#include "Apoio/SaidaDosAgentes.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <pthread.h>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace zentrivo;

namespace {

// A shell word: the text in single quotes.
std::string palavra(const std::string& texto) {
    std::string r = "'";
    for (char c : texto) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

int rodar(const fs::path& pasta) {
    teste::ProjetoNosFalsos projeto;
    teste::PastaTemporaria estado;
    auto& portal = projeto.portal;

    // Sign-in: this machine is the one the Portal pairs, and its authorization page agrees at
    // once, sending the browser back to the program with the code.
    portal.maquina(
        {{"credencial", portal.credencial()}, {"nome", Maquina::nomeDoSistema()}, {"validade", "2099-12-31T23:59:59Z"}});
    portal.servidor().rota("GET", "/aplicativo/autorizar", [&portal](const teste::PedidoRecebido& p) {
        const auto retorno = p.item("redirect_uri").value_or("");
        const auto codigo = portal.autorizar(p.item("code_challenge").value_or(""), retorno);
        return teste::RespostaFalsa::redirecionar(retorno + "?code=" + codigo + "&state=" + p.item("state").value_or(""));
    });
    projeto.jira.tarefa("ABC-1", "Tela de login", "A tela de login aceita e-mail e senha.");

    // The agents' home: Claude Code is the fake agent program.
    const auto home = teste::claudeQueAnalisa(estado, "home");

    fs::create_directories(pasta);
    const auto autoridade = pasta / "autoridade.pem";
    Arquivos::gravarAtomico(autoridade, portal.autoridadePem());
    const auto teams = projeto.microsoft.ajustes();
    Arquivos::gravarAtomico(pasta / "laboratorio.json", json{{"autoridade", autoridade.string()},
                                                             {"jira", projeto.jira.ajustes().central},
                                                             {"identidade", teams.identidade},
                                                             {"graph", teams.graph},
                                                             {"paginaDeLogin", teams.paginaDeLogin},
                                                             {"pastaPessoal", home.string()}}
                                                                .dump(2) +
                                                            "\n");
    std::string ambiente = "ZTV_ENDERECO_DO_PORTAL=" + palavra(portal.endereco()) + "\n" +
                           "ZTV_CLIENT_ID_DO_TEAMS=" + palavra(teste::MicrosoftFalsa::clientId) + "\n";
    for (const auto& nome : {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_NOSYSTEM"})
        ambiente += std::string(nome) + "=" + palavra(projeto.repos.ambiente.at(nome)) + "\n";
    // Written last: its presence says that everything is up.
    Arquivos::gravarAtomico(pasta / "ambiente", ambiente);

    std::printf("portal %s\njira %s\nmicrosoft %s\npronto\n", portal.endereco().c_str(), projeto.jira.site().c_str(),
                teams.graph.c_str());
    std::fflush(stdout);

    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    int sinal = 0;
    sigwait(&sinais, &sinal);
    std::printf("encerrando (sinal %d)\n", sinal);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: zentrivo-laboratorio PASTA\n");
        return 2;
    }
    // Blocked before any thread starts, so every thread inherits the mask and only sigwait
    // takes them.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
    try {
        return rodar(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zentrivo-laboratorio: %s\n", e.what());
        return 1;
    }
}

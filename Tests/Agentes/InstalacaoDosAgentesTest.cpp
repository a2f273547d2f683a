#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Apoio/Filho.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Apoio/ServidorFalso.hpp"
#include "Nucleo/Agentes/InstalacaoDosAgentes.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemporaria;
using teste::RespostaFalsa;
using teste::ServidorFalso;

void programa(const fs::path& arquivo, fs::perms modo = fs::perms(0755), const std::string& conteudo = "#!/bin/sh\n") {
    fs::create_directories(arquivo.parent_path());
    std::ofstream(arquivo) << conteudo;
    fs::permissions(arquivo, modo);
}

unsigned modo(const fs::path& arquivo) {
    struct stat st {};
    return ::stat(arquivo.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> conteudo(const fs::path& pasta) {
    std::vector<std::string> nomes;
    std::error_code erro;
    for (const auto& e : fs::directory_iterator(pasta, erro)) nomes.push_back(e.path().filename().string());
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

TEST(AmbienteDosAgentes, FindsTheFirstExecutableCandidateOnly) {
    struct Caso {
        std::string nome;
        std::function<void(const fs::path& home)> preparar;
        std::optional<std::string> achado;  // relative to home
    };
    std::vector<Caso> casos{
        {"nothing", [](const fs::path&) {}, std::nullopt},
        {"local wins", [](const fs::path& h) { programa(h / ".local/bin/grok"); programa(h / ".grok/bin/grok"); },
         ".local/bin/grok"},
        {"grok folder", [](const fs::path& h) { programa(h / ".grok/bin/grok"); }, ".grok/bin/grok"},
        {"not executable skipped",
         [](const fs::path& h) { programa(h / ".local/bin/grok", fs::perms(0644)); programa(h / ".grok/bin/grok"); },
         ".grok/bin/grok"},
        {"a folder is no program", [](const fs::path& h) { fs::create_directories(h / ".local/bin/grok"); }, std::nullopt},
        {"link to a program",
         [](const fs::path& h) {
             programa(h / "real/grok");
             fs::create_directories(h / ".local/bin");
             fs::create_symlink(h / "real/grok", h / ".local/bin/grok");
         },
         ".local/bin/grok"},
        {"another tool's name", [](const fs::path& h) { programa(h / ".local/bin/claude"); }, std::nullopt},
    };
    for (const auto& c : casos) {
        PastaTemporaria pasta;
        c.preparar(pasta.caminho());
        AmbienteDosAgentes ambiente{.auxiliares = pasta / "aux", .home = pasta.caminho()};
        auto achado = ambiente.caminho(Ferramenta::grok);
        EXPECT_EQ(achado, c.achado ? std::optional(pasta / *c.achado) : std::nullopt) << c.nome;
    }
}

TEST(AmbienteDosAgentes, SearchPathNeedsAnExecutableGit) {
    PastaTemporaria pasta;
    for (auto f : todasAsFerramentas) programa(pasta / ".local/bin" / std::string(rawValue(f)));
    programa(pasta / "git-sem-x", fs::perms(0644));
    AmbienteDosAgentes ambiente{.auxiliares = pasta / "aux", .home = pasta.caminho(), .programaDoGit = pasta / "git"};
    for (const fs::path& git : {pasta / "nada", pasta / "git-sem-x", pasta.caminho()}) {
        ambiente.programaDoGit = git;
        EXPECT_EQ(ambiente.git(), std::nullopt) << git;
        EXPECT_EQ(ambiente.path(), std::nullopt) << git;
    }
    programa(pasta / "git");
    ambiente.programaDoGit = pasta / "git";
    EXPECT_EQ(ambiente.git(), pasta / "git");
    auto p = pasta.caminho().string();
    EXPECT_EQ(ambiente.path(), p + "/aux:" + p + "/.local/bin:" + p + "/.grok/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(ambiente.pastaDosAgentes(), pasta / ".local/bin");
}

TEST(AmbienteDosAgentes, GitVariablesOnlyForAGitInstallationInTheHelpersFolder) {
    PastaTemporaria pasta;
    AmbienteDosAgentes ambiente{.auxiliares = pasta / "libexec/helpers", .home = pasta.caminho()};
    programa(ambiente.auxiliares / "trelvask");
    EXPECT_TRUE(ambiente.variaveisDoGit().empty());
    fs::create_directories(pasta / "libexec/share/git-core/templates");
    programa(ambiente.auxiliares / "git-upload-pack", fs::perms(0644));
    EXPECT_TRUE(ambiente.variaveisDoGit().empty());
    fs::permissions(ambiente.auxiliares / "git-upload-pack", fs::perms(0755));
    std::map<std::string, std::string> esperado{
        {"GIT_EXEC_PATH", ambiente.auxiliares.string()},
        {"GIT_TEMPLATE_DIR", (pasta / "libexec/share/git-core/templates").string()}};
    EXPECT_EQ(ambiente.variaveisDoGit(), esperado);
    fs::remove_all(pasta / "libexec/share");
    esperado.erase("GIT_TEMPLATE_DIR");
    EXPECT_EQ(ambiente.variaveisDoGit(), esperado);
}

TEST(AmbienteDosAgentes, ApplicationValueUsesTheInstallTreeHelpersFolder) {
    auto ambiente = AmbienteDosAgentes::daAplicacao();
    // This test program lives in the build tree's "bin", which has the install tree's shape.
    EXPECT_EQ(ambiente.auxiliares, fs::path(ZENTRIVO_LIBEXEC_DIR));
    EXPECT_EQ(ambiente.programaDoGit, fs::path("/usr/bin/git"));
}

// An installer with the loopback server as the vendors and the publisher, a temporary home
// and temporary folder, and a runner that records each step before running it for real.
struct Instalador {
    struct Chamada {
        std::string programa;
        std::vector<std::string> argumentos;
        std::map<std::string, std::string> ambiente;
    };
    PastaTemporaria pasta;
    std::vector<Chamada> chamadas;
    ServidorFalso servidor;
    fs::path home = pasta / "home";
    fs::path temporaria = pasta / "tmp";
    InstalacaoDosAgentes::Ajustes ajustes{
        .rodar =
            [this](const fs::path& p, const std::vector<std::string>& a, const std::map<std::string, std::string>& e) {
                chamadas.push_back({p.string(), a, e});
                return rodarProcesso(p, a, e);
            },
        .codex = VersaoDoCodex{.versao = "rust-v0.173.0", .sha256 = {}, .base = servidor.endereco("/releases/")},
        .arquitetura = "x86_64",
        .scripts = {{Ferramenta::claude, servidor.endereco("/install.sh")},
                    {Ferramenta::grok, servidor.endereco("/cli/install.sh")}},
        .pastaTemporaria = [this] { return temporaria; },
    };
    InstalacaoDosAgentes instalacao{AmbienteDosAgentes{.auxiliares = pasta / "aux", .home = home}, servidor.rede(), ajustes};

    Instalador() {
        fs::create_directories(home);
        fs::create_directories(temporaria);
    }

    // Builds the installer again after a change of `ajustes`.
    void refazer() { instalacao = InstalacaoDosAgentes(instalacao.ambiente(), servidor.rede(), ajustes); }

    // A real archive holding one file `nome` with `texto`, made with tar.
    std::string pacote(const std::string& nome, const std::string& texto) {
        auto dentro = pasta.escrever("pacote/" + nome, texto);
        auto r = teste::rodarFilho({"/usr/bin/tar", "-czf", (pasta / "pacote.tar.gz").string(), "-C",
                                    (pasta / "pacote").string(), nome},
                                   {});
        EXPECT_EQ(r.status, 0) << r.erro;
        fs::remove_all(pasta / "pacote");
        return PastaTemporaria::ler(pasta / "pacote.tar.gz");
    }

    std::string erroAoInstalar(Ferramenta f) {
        try {
            instalacao.instalar(f);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

const std::string kProgramaDoCodex = "#!/bin/sh\necho codex novo\n";

TEST(InstalacaoDosAgentes, CodexArchiveIsCheckedBeforeAnythingIsWritten) {
    struct Caso {
        std::string nome;
        std::string arquitetura = "x86_64";
        int status = 200;
        // The archive's file name ("" serves bytes that are no archive).
        std::string dentro = "codex-x86_64-unknown-linux-musl";
        // Turns the real digest into the table's.
        std::function<std::string(std::string)> digesto = [](std::string d) { return d; };
        std::string erro{};  // empty: installed
    };
    auto umDigitoFora = [](std::string d) {
        d[17] = d[17] == '0' ? '1' : '0';
        return d;
    };
    auto maiusculo = [](std::string d) {
        for (char& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return d;
    };
    std::vector<Caso> casos{
        {.nome = "verified"},
        {.nome = "one digit off", .digesto = umDigitoFora, .erro = "o SHA-256 do Codex não confere; nada foi instalado"},
        {.nome = "upper-case table", .digesto = maiusculo, .erro = "o SHA-256 do Codex não confere; nada foi instalado"},
        {.nome = "not found", .status = 404, .erro = "o download do Codex falhou"},
        {.nome = "no digest", .arquitetura = "riscv64", .erro = "o Codex não tem binário para riscv64"},
        {.nome = "other program name", .dentro = "codex", .erro = "o pacote do Codex não abriu"},
        {.nome = "not an archive", .dentro = "", .erro = "o pacote do Codex não abriu"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Instalador t;
        std::string corpo = c.dentro.empty() ? std::string("não é tar", 10) : t.pacote(c.dentro, kProgramaDoCodex);
        t.servidor.responder("GET", "/releases/rust-v0.173.0/codex-x86_64-unknown-linux-musl.tar.gz",
                             RespostaFalsa::texto(c.status, corpo));
        t.ajustes.arquitetura = c.arquitetura;
        t.ajustes.codex.sha256 = {{"x86_64", c.digesto(Cripto::hex(Cripto::sha256(corpo)))}};
        t.refazer();
        bool aberto = c.erro.empty() || c.erro == "o pacote do Codex não abriu";
        programa(t.home / ".local/bin/codex", fs::perms(0700), "antigo");

        EXPECT_EQ(t.erroAoInstalar(Ferramenta::codex), c.erro);

        EXPECT_EQ(t.servidor.pedidos().size(), c.arquitetura == "x86_64" ? 1u : 0u);
        EXPECT_EQ(conteudo(t.temporaria), std::vector<std::string>{});
        EXPECT_EQ(conteudo(t.home / ".local/bin"), std::vector<std::string>{"codex"});
        auto instalado = t.home / ".local/bin/codex";
        if (c.erro.empty()) {
            EXPECT_EQ(PastaTemporaria::ler(instalado), kProgramaDoCodex);
            EXPECT_EQ(modo(instalado), 0755u);
            EXPECT_EQ(t.instalacao.ambiente().caminho(Ferramenta::codex), instalado);
            auto r = teste::rodarFilho({instalado.string()}, {});
            EXPECT_EQ(r.saida, "codex novo\n");
        } else {
            EXPECT_EQ(PastaTemporaria::ler(instalado), "antigo");
            EXPECT_EQ(modo(instalado), 0700u);
        }
        if (aberto) {
            ASSERT_EQ(t.chamadas.size(), 1u);
            EXPECT_EQ(t.chamadas[0].programa, "/usr/bin/tar");
            EXPECT_EQ(t.chamadas[0].argumentos.at(0), "-xzf");
            EXPECT_TRUE(t.chamadas[0].ambiente.empty());
        } else {
            EXPECT_TRUE(t.chamadas.empty());
        }
    }
}

TEST(InstalacaoDosAgentes, DigestMismatchWritesNothingAtAll) {
    Instalador t;
    std::string corpo = t.pacote("codex-x86_64-unknown-linux-musl", kProgramaDoCodex);
    t.servidor.responder("GET", "/releases/rust-v0.173.0/codex-x86_64-unknown-linux-musl.tar.gz",
                         RespostaFalsa::texto(200, corpo));
    std::string digesto = Cripto::hex(Cripto::sha256(corpo));
    digesto.back() = digesto.back() == 'a' ? 'b' : 'a';
    t.ajustes.codex.sha256 = {{"x86_64", digesto}};
    t.refazer();
    EXPECT_EQ(t.erroAoInstalar(Ferramenta::codex), "o SHA-256 do Codex não confere; nada foi instalado");
    EXPECT_FALSE(fs::exists(t.home / ".local"));
    EXPECT_EQ(conteudo(t.temporaria), std::vector<std::string>{});
}

TEST(InstalacaoDosAgentes, OfficialReleaseRefusesArchitecturesWithoutAVerifiedDigest) {
    auto oficial = VersaoDoCodex::oficial();
    EXPECT_EQ(oficial.versao, "rust-v0.173.0");
    EXPECT_EQ(oficial.endereco("x86_64"),
              "https://github.com/openai/codex/releases/download/rust-v0.173.0/codex-x86_64-unknown-linux-musl.tar.gz");
    for (const auto& [arquitetura, digesto] : oficial.sha256) {
        EXPECT_TRUE(arquitetura == "x86_64" || arquitetura == "aarch64") << arquitetura;
        EXPECT_EQ(digesto.size(), 64u);
        EXPECT_EQ(digesto.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    Instalador t;
    t.ajustes.codex = oficial;
    t.ajustes.codex.base = t.servidor.endereco("/releases/");
    for (std::string arquitetura : {"x86_64", "aarch64", "riscv64"}) {
        if (oficial.sha256.count(arquitetura)) continue;
        t.ajustes.arquitetura = arquitetura;
        t.refazer();
        EXPECT_EQ(t.erroAoInstalar(Ferramenta::codex), "o Codex não tem binário para " + arquitetura);
    }
    EXPECT_TRUE(t.servidor.pedidos().empty());
    for (auto f : {Ferramenta::claude, Ferramenta::grok}) {
        auto endereco = InstalacaoDosAgentes::scriptsOficiais().at(f);
        EXPECT_TRUE(endereco.starts_with("https://")) << endereco;
    }
    EXPECT_TRUE(InstalacaoDosAgentes::scriptsOficiais().at(Ferramenta::claude).ends_with("/install.sh"));
    EXPECT_TRUE(InstalacaoDosAgentes::scriptsOficiais().at(Ferramenta::grok).ends_with("/cli/install.sh"));
    EXPECT_EQ(InstalacaoDosAgentes::scriptsOficiais().count(Ferramenta::codex), 0u);
}

TEST(InstalacaoDosAgentes, VendorScriptRunsFromAPrivateFileWithPathAndHomeOnly) {
    Instalador t;
    t.servidor.responder("GET", "/install.sh",
                         RespostaFalsa::texto(200,
                                              "stat -c %a \"$0\" > \"$HOME/modo\"\n"
                                              "printf '%s\\n' \"$PATH\" \"$HOME\" \"${ZENTRIVO_CHAVEIRO_DE_TESTE-}\" > \"$HOME/ambiente\"\n"
                                              "mkdir -p \"$HOME/.local/bin\" && printf '#!/bin/sh\\n' > \"$HOME/.local/bin/claude\"\n"
                                              "chmod 755 \"$HOME/.local/bin/claude\"\n"));
    EXPECT_EQ(t.erroAoInstalar(Ferramenta::claude), "");
    ASSERT_EQ(t.chamadas.size(), 1u);
    EXPECT_EQ(t.chamadas[0].programa, "/bin/bash");
    ASSERT_EQ(t.chamadas[0].argumentos.size(), 1u);
    EXPECT_EQ(fs::path(t.chamadas[0].argumentos[0]).parent_path(), t.temporaria);
    std::map<std::string, std::string> ambiente{{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}, {"HOME", t.home.string()}};
    EXPECT_EQ(t.chamadas[0].ambiente, ambiente);
    EXPECT_EQ(PastaTemporaria::ler(t.home / "modo"), "600\n");
    EXPECT_EQ(PastaTemporaria::ler(t.home / "ambiente"), "/usr/bin:/bin:/usr/sbin:/sbin\n" + t.home.string() + "\n\n");
    EXPECT_EQ(conteudo(t.temporaria), std::vector<std::string>{});
    EXPECT_EQ(t.instalacao.ambiente().caminho(Ferramenta::claude), t.home / ".local/bin/claude");
}

TEST(InstalacaoDosAgentes, FailedScriptOrDownloadIsReportedAndLeavesNothing) {
    struct Caso {
        std::string nome;
        Ferramenta ferramenta;
        RespostaFalsa resposta;
        std::string erro;
        std::size_t execucoes;
    };
    std::vector<Caso> casos{
        {"script fails", Ferramenta::claude, RespostaFalsa::texto(200, "exit 1\n"), "o script do Claude Code saiu com 1", 1},
        {"script killed", Ferramenta::grok, RespostaFalsa::texto(200, "kill -9 $$\n"), "o script do Grok Build saiu com 9", 1},
        {"not found", Ferramenta::grok, RespostaFalsa::texto(404, "exit 0\n"), "o download do script do Grok Build falhou", 0},
        {"server error", Ferramenta::claude, RespostaFalsa::texto(500, "exit 0\n"), "o download do script do Claude Code falhou", 0},
        {"empty body", Ferramenta::claude, RespostaFalsa::texto(200, ""), "o download do script do Claude Code falhou", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Instalador t;
        t.servidor.responder("GET", c.ferramenta == Ferramenta::claude ? "/install.sh" : "/cli/install.sh", c.resposta);
        EXPECT_EQ(t.erroAoInstalar(c.ferramenta), c.erro);
        EXPECT_EQ(t.chamadas.size(), c.execucoes);
        EXPECT_EQ(conteudo(t.temporaria), std::vector<std::string>{});
    }
}

TEST(InstalacaoDosAgentes, TransportFailureIsThrownUnchanged) {
    Instalador t;
    t.ajustes.scripts[Ferramenta::claude] = "http://127.0.0.1:1/install.sh";
    t.refazer();
    try {
        t.instalacao.instalar(Ferramenta::claude);
        FAIL() << "no error";
    } catch (const ErroDeRede& e) {
        EXPECT_EQ(e.falha(), FalhaDeRede::protocoloRecusado);
    }
    EXPECT_TRUE(t.chamadas.empty());
}

TEST(InstalacaoDosAgentes, InstallsWhatIsMissingAndReportsWhatStillIs) {
    {
        Instalador t;
        for (auto f : todasAsFerramentas) programa(t.home / ".grok/bin" / std::string(rawValue(f)));
        EXPECT_TRUE(t.instalacao.instalarOQueFalta().empty());
        EXPECT_TRUE(t.servidor.pedidos().empty());
        EXPECT_TRUE(t.chamadas.empty());
    }
    Instalador t;
    t.servidor.responder("GET", "/install.sh",
                         RespostaFalsa::texto(200, "mkdir -p \"$HOME/.local/bin\" && cp /bin/true \"$HOME/.local/bin/claude\"\n"));
    t.servidor.responder("GET", "/cli/install.sh", RespostaFalsa::texto(200, "exit 0\n"));
    t.ajustes.arquitetura = "riscv64";
    t.refazer();
    std::map<Ferramenta, std::string> esperado{{Ferramenta::grok, "Grok Build não ficou instalado"},
                                               {Ferramenta::codex, "o Codex não tem binário para riscv64"}};
    EXPECT_EQ(t.instalacao.instalarOQueFalta(), esperado);
    EXPECT_TRUE(t.instalacao.ambiente().caminho(Ferramenta::claude));
    EXPECT_EQ(t.chamadas.size(), 2u);
}

}  // namespace
}  // namespace zentrivo

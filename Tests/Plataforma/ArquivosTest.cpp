#include <gtest/gtest.h>

#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"
#include "Nucleo/Plataforma/Sistema.hpp"

#include <csignal>
#include <stdexcept>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemporaria;

unsigned modo(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::vector<std::string> nomes(const fs::path& pasta) {
    std::vector<std::string> saida;
    for (const auto& e : fs::directory_iterator(pasta)) saida.push_back(e.path().filename().string());
    std::sort(saida.begin(), saida.end());
    return saida;
}

// Sets an environment variable for one test and puts the old value back.
class Ambiente {
public:
    Ambiente(const char* nome, const char* valor) : nome_(nome) {
        if (const char* v = std::getenv(nome)) antigo_ = v;
        if (valor)
            ::setenv(nome, valor, 1);
        else
            ::unsetenv(nome);
    }
    ~Ambiente() {
        if (antigo_)
            ::setenv(nome_, antigo_->c_str(), 1);
        else
            ::unsetenv(nome_);
    }

private:
    const char* nome_;
    std::optional<std::string> antigo_;
};

TEST(Arquivos, AtomicWriteReplacesWithAnOwnerOnlyFile) {
    PastaTemporaria pasta;
    auto destino = pasta / "estado.json";
    Arquivos::gravarAtomico(destino, "primeiro");
    EXPECT_EQ(PastaTemporaria::ler(destino), "primeiro");
    EXPECT_EQ(modo(destino), 0600u);

    ::chmod(destino.c_str(), 0644);
    Arquivos::gravarAtomico(destino, std::string("segundo\0!", 9));
    EXPECT_EQ(PastaTemporaria::ler(destino), std::string("segundo\0!", 9));
    EXPECT_EQ(modo(destino), 0600u);
    Arquivos::gravarAtomico(destino, "");
    EXPECT_EQ(PastaTemporaria::ler(destino), "");
    EXPECT_EQ(nomes(pasta.caminho()), std::vector<std::string>{"estado.json"});
}

// Written in pieces: the target changes only at `concluir`; dropped before it, nothing is left.
TEST(Arquivos, PiecewiseAtomicWriteReplacesOnlyWhenConcluded) {
    PastaTemporaria pasta;
    auto destino = pasta / "estado.json";
    Arquivos::gravarAtomico(destino, "antigo");
    {
        Arquivos::GravacaoAtomica gravacao(destino);
        gravacao.escrever("no");
        gravacao.escrever("vo");
        EXPECT_EQ(PastaTemporaria::ler(destino), "antigo");
        gravacao.concluir();
        EXPECT_THROW(gravacao.escrever("x"), std::logic_error);
    }
    EXPECT_EQ(PastaTemporaria::ler(destino), "novo");
    EXPECT_EQ(modo(destino), 0600u);
    {
        Arquivos::GravacaoAtomica abandonada(destino);
        abandonada.escrever("perdido");
    }
    EXPECT_EQ(PastaTemporaria::ler(destino), "novo");
    EXPECT_EQ(nomes(pasta.caminho()), std::vector<std::string>{"estado.json"});
}

TEST(Arquivos, PrivateNewFileIsOwnerOnlyAndNeverTakesOverAName) {
    PastaTemporaria pasta;
    const auto novo = pasta / "novo.txt";
    Arquivos::criarPrivado(novo, std::string("a\0b", 3));
    EXPECT_EQ(PastaTemporaria::ler(novo), std::string("a\0b", 3));
    EXPECT_EQ(modo(novo), 0600u);

    EXPECT_THROW(Arquivos::criarPrivado(novo, "outro"), std::filesystem::filesystem_error);
    EXPECT_EQ(PastaTemporaria::ler(novo), std::string("a\0b", 3));
    // A link planted under the name is refused, and its target is left alone.
    const auto alvo = pasta.escrever("alvo.txt", "intacto");
    std::filesystem::create_symlink(alvo, pasta / "elo.txt");
    EXPECT_THROW(Arquivos::criarPrivado(pasta / "elo.txt", "x"), std::filesystem::filesystem_error);
    EXPECT_EQ(PastaTemporaria::ler(alvo), "intacto");
}

TEST(Arquivos, ExecutableMeansARunnableRegularFile) {
    PastaTemporaria pasta;
    const auto programa = pasta.escrever("programa", "#!/bin/sh\n");
    const auto texto = pasta.escrever("texto", "");
    ::chmod(programa.c_str(), 0700);
    std::filesystem::create_symlink(programa, pasta / "elo");
    EXPECT_TRUE(Arquivos::executavel(programa));
    EXPECT_TRUE(Arquivos::executavel(pasta / "elo"));
    EXPECT_FALSE(Arquivos::executavel(texto));
    EXPECT_FALSE(Arquivos::executavel(pasta.caminho()));  // a folder is searchable, not runnable
    EXPECT_FALSE(Arquivos::executavel(pasta / "falta"));
}

// `ler` tells a missing file (nothing) from an unreadable one (throws); `lerOuNada` gives nothing
// for both. A folder and a link to itself stay unreadable even for root.
TEST(Arquivos, ReadTellsMissingFromUnreadableAndTheQuietFormDoesNot) {
    PastaTemporaria pasta;
    pasta.escrever("binario", std::string("a\0b\n", 4));
    pasta.escrever("vazio", "");
    fs::create_directory(pasta / "pasta");
    fs::create_symlink("laco", pasta / "laco");
    struct Caso {
        const char* nome;
        std::optional<std::string> conteudo;
        bool ilegivel;
    };
    for (const Caso& caso :
         {Caso{"binario", std::string("a\0b\n", 4), false}, Caso{"vazio", "", false}, Caso{"falta", std::nullopt, false},
          Caso{"pasta", std::nullopt, true}, Caso{"laco", std::nullopt, true}}) {
        SCOPED_TRACE(caso.nome);
        if (caso.ilegivel) EXPECT_THROW(Arquivos::ler(pasta / caso.nome), fs::filesystem_error);
        else EXPECT_EQ(Arquivos::ler(pasta / caso.nome), caso.conteudo);
        EXPECT_EQ(Arquivos::lerOuNada(pasta / caso.nome), caso.conteudo);
    }
}

TEST(Arquivos, HomeFolderIsAnAbsoluteHomeElseTheUserDatabasesEntry) {
    const auto usuario = Sistema::usuario();
    ASSERT_TRUE(usuario && !usuario->login.empty() && !usuario->pastaPessoal.empty());
    {
        Ambiente home("HOME", "/outra/casa");
        EXPECT_EQ(Arquivos::pastaPessoal(), fs::path("/outra/casa"));
    }
    for (const char* home : {"relativa/casa", "", static_cast<const char*>(nullptr)}) {
        Ambiente ambiente("HOME", home);
        EXPECT_EQ(Arquivos::pastaPessoal(), fs::path(usuario->pastaPessoal)) << (home ? home : "(unset)");
    }
}

TEST(Arquivos, RemoverAoSairRemovesTheTreeWhateverTheOutcome) {
    PastaTemporaria pasta;
    const auto arvore = pasta / "arvore";
    pasta.escrever("arvore/a/b.txt", "x");
    try {
        Arquivos::RemoverAoSair remover{arvore};
        throw std::runtime_error("falhou");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(std::filesystem::exists(arvore));
    { Arquivos::RemoverAoSair nada; }  // an empty path removes nothing
    EXPECT_TRUE(std::filesystem::exists(pasta.caminho()));
}

TEST(Arquivos, FailedAtomicWriteThrowsAndLeavesNothingBehind) {
    PastaTemporaria pasta;
    fs::create_directory(pasta / "ocupado");
    EXPECT_THROW(Arquivos::gravarAtomico(pasta / "ocupado", "x"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(pasta / "ocupado"));
    EXPECT_EQ(nomes(pasta.caminho()), std::vector<std::string>{"ocupado"});
    EXPECT_THROW(Arquivos::gravarAtomico(pasta / "falta" / "a.json", "x"), fs::filesystem_error);
}

// A child process writes a large new content under a file-size limit. With SIGXFSZ at its
// default it dies in the middle of writing (a crash); with SIGXFSZ ignored the write fails.
// Either way the old file must stay whole.
TEST(Arquivos, InterruptedAtomicWriteLeavesTheOldFileWhole) {
    for (bool morre : {true, false}) {
        PastaTemporaria pasta;
        auto destino = pasta / "estado.json";
        const std::string antigo(10000, 'v');
        Arquivos::gravarAtomico(destino, antigo);

        pid_t filho = ::fork();
        ASSERT_GE(filho, 0);
        if (filho == 0) {
            rlimit nucleo{0, 0}, tamanho{4096, 4096};
            ::setrlimit(RLIMIT_CORE, &nucleo);
            ::setrlimit(RLIMIT_FSIZE, &tamanho);
            ::signal(SIGXFSZ, morre ? SIG_DFL : SIG_IGN);
            try {
                Arquivos::gravarAtomico(destino, std::string(1 << 20, 'n'));
                ::_exit(0);
            } catch (const fs::filesystem_error&) {
                ::_exit(3);
            } catch (...) {
                ::_exit(4);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(filho, &status, 0), filho);
        if (morre) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);
            // The failure path removes its temporary file.
            EXPECT_EQ(nomes(pasta.caminho()), std::vector<std::string>{"estado.json"});
        }
        EXPECT_EQ(PastaTemporaria::ler(destino), antigo);
        // A crash may leave a temporary file; it is never readable by others.
        for (const auto& nome : nomes(pasta.caminho())) EXPECT_EQ(modo(pasta / nome), 0600u) << nome;
    }
}

TEST(Arquivos, PrivateFolderIsCreatedOrCheckedAndTightened) {
    PastaTemporaria pasta;
    auto nova = pasta / "a" / "b";
    EXPECT_EQ(Arquivos::garantirPastaPrivada(nova), nova);
    EXPECT_EQ(modo(nova), 0700u);

    fs::create_directory(pasta / "aberta");
    ::chmod((pasta / "aberta").c_str(), 0755);
    Arquivos::garantirPastaPrivada(pasta / "aberta");
    EXPECT_EQ(modo(pasta / "aberta"), 0700u);

    fs::create_directory_symlink(nova, pasta / "atalho");
    EXPECT_THROW(Arquivos::garantirPastaPrivada(pasta / "atalho"), fs::filesystem_error);
    pasta.escrever("arquivo", "x");
    EXPECT_THROW(Arquivos::garantirPastaPrivada(pasta / "arquivo"), fs::filesystem_error);
}

TEST(Arquivos, DataFolderFollowsXdgDataHome) {
    PastaTemporaria pasta;
    {
        Ambiente dados("XDG_DATA_HOME", (pasta / "dados").c_str());
        auto p = Arquivos::pastaDeDados();
        EXPECT_EQ(p, pasta / "dados" / "Velquora Zentrivo");
        EXPECT_EQ(modo(p), 0700u);
        EXPECT_EQ(Arquivos::pastaDeDados(), p);
    }
    for (const char* valor : {static_cast<const char*>(nullptr), "relativa/dados"}) {
        Ambiente casa("HOME", (pasta / "casa").c_str());
        Ambiente dados("XDG_DATA_HOME", valor);
        EXPECT_EQ(Arquivos::pastaDeDados(), pasta / "casa" / ".local" / "share" / "Velquora Zentrivo");
    }
}

TEST(Arquivos, TemporaryFolderIsPrivateToTheUser) {
    PastaTemporaria pasta;
    fs::create_directory(pasta / "runtime");
    ::chmod((pasta / "runtime").c_str(), 0700);
    {
        Ambiente runtime("XDG_RUNTIME_DIR", (pasta / "runtime").c_str());
        EXPECT_EQ(Arquivos::pastaTemporaria(), pasta / "runtime");
    }
    const fs::path reserva = "/tmp/velquora-zentrivo-" + std::to_string(::getuid());
    ::chmod((pasta / "runtime").c_str(), 0755);
    for (const char* valor : {static_cast<const char*>(nullptr), "relativa", (pasta / "runtime").c_str()}) {
        Ambiente runtime("XDG_RUNTIME_DIR", valor);
        EXPECT_EQ(Arquivos::pastaTemporaria(), reserva);
        EXPECT_EQ(modo(reserva), 0700u);
    }
}

}  // namespace
}  // namespace zentrivo

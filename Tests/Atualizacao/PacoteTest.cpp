#include <gtest/gtest.h>

#include "Apoio/PastaTemporaria.hpp"
#include "ApoioDaAtualizacao.hpp"
#include "Nucleo/Atualizacao/ArvoreDeVersoes.hpp"
#include "Nucleo/Atualizacao/Pacote.hpp"
#include "Nucleo/Base/Erro.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <thread>

namespace zentrivo {
namespace {

namespace fs = std::filesystem;
using teste::MembroTar;
using teste::PastaTemporaria;

unsigned modo(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(Pacote, UnpacksFilesAndFoldersWithPlainModes) {
    PastaTemporaria tmp;
    const std::string nomeLongo = std::string(80, 'p') + "/" + std::string(60, 'q') + "/arquivo.txt";
    const auto pacote = tmp.escrever(
        "p.tar.xz", teste::xz(teste::tar({{.nome = "bin/", .modo = 0755, .tipo = '5'},
                                          {.nome = "bin/prog", .conteudo = "x", .modo = 04775},
                                          {.nome = "./dados/a.txt", .conteudo = std::string(70000, 'a'), .modo = 0666},
                                          {.nome = nomeLongo, .conteudo = "longo"}})));
    fs::create_directory(tmp / "destino");
    Pacote::desempacotar(pacote, tmp / "destino");
    EXPECT_EQ(PastaTemporaria::ler(tmp / "destino/bin/prog"), "x");
    EXPECT_EQ(modo(tmp / "destino/bin/prog"), 0755u);  // set-id and group write dropped
    EXPECT_EQ(PastaTemporaria::ler(tmp / "destino/dados/a.txt"), std::string(70000, 'a'));
    EXPECT_EQ(modo(tmp / "destino/dados/a.txt"), 0644u);
    EXPECT_EQ(PastaTemporaria::ler(tmp / "destino" / nomeLongo), "longo");
}

TEST(Pacote, RefusesMembersThatCouldWriteOutsideOrAreNotPlain) {
    PastaTemporaria tmp;
    const auto arquivo = [](std::string nome) { return MembroTar{.nome = std::move(nome), .conteudo = "x"}; };
    struct Caso {
        const char* nome;
        std::string bytes;
    };
    std::string danificado = teste::tar({arquivo("a")});
    danificado[10] = 'Z';  // the checksum no longer matches
    const std::string inteiro = teste::tar({arquivo("a"), arquivo("b")});
    const Caso casos[] = {
        {"nome absoluto", teste::xz(teste::tar({arquivo("/tmp/fora")}))},
        {"dois pontos", teste::xz(teste::tar({arquivo("bin/../../fora")}))},
        {"só dois pontos", teste::xz(teste::tar({{.nome = "..", .tipo = '5'}}))},
        {"ligação simbólica", teste::xz(teste::tar({{.nome = "l", .tipo = '2', .ligacao = "/etc"}, arquivo("l/x")}))},
        {"ligação física", teste::xz(teste::tar({{.nome = "h", .tipo = '1', .ligacao = "/etc/passwd"}}))},
        {"dispositivo", teste::xz(teste::tar({{.nome = "d", .tipo = '3'}}))},
        {"cabeçalho estendido", teste::xz(teste::tar({{.nome = "x", .conteudo = "30 path=/etc/x\n", .tipo = 'x'}}))},
        {"membro repetido", teste::xz(teste::tar({arquivo("a"), arquivo("a")}))},
        {"arquivo sobre pasta", teste::xz(teste::tar({{.nome = "a", .tipo = '5'}, arquivo("a")}))},
        {"soma danificada", teste::xz(danificado)},
        {"cortado", teste::xz(inteiro.substr(0, 700))},
        {"sem fim", teste::xz(inteiro.substr(0, inteiro.size() - 1024))},
        {"não é xz", inteiro},
        {"vazio", ""},
    };
    int i = 0;
    for (const auto& c : casos) {
        const fs::path destino = tmp / ("d" + std::to_string(i++));
        fs::create_directory(destino);
        const auto pacote = tmp.escrever(std::string(c.nome) + ".tar.xz", c.bytes);
        EXPECT_THROW(Pacote::desempacotar(pacote, destino), Erro) << c.nome;
        EXPECT_FALSE(fs::exists(tmp / "fora")) << c.nome;
        EXPECT_FALSE(fs::exists("/tmp/fora")) << c.nome;
    }
}

// A tree at 1.4.0 with its current link, as the first install leaves it.
struct Arvore {
    PastaTemporaria tmp;
    ArvoreDeVersoes arvore{tmp.caminho()};

    Arvore() {
        fs::create_directories(arvore.versoes() / "1.4.0/bin");
        tmp.escrever("versoes/1.4.0/bin/ZentrivoNativo", "old");
        fs::create_symlink("versoes/1.4.0", arvore.atual());
    }
    std::vector<std::string> versoes() const { return teste::nomesEm(arvore.versoes()); }
};

TEST(ArvoreDeVersoes, FindsTheTreeOnlyWhenTheProgramRunsFromTheCurrentLink) {
    Arvore a;
    const fs::path programa = fs::canonical(a.arvore.versoes() / "1.4.0/bin/ZentrivoNativo");
    const auto achada = ArvoreDeVersoes::doPrograma(programa);
    ASSERT_TRUE(achada);
    EXPECT_EQ(fs::canonical(achada->raiz()), fs::canonical(a.tmp.caminho()));
    EXPECT_EQ(achada->versaoAtual(), "1.4.0");

    fs::create_directories(a.arvore.versoes() / "1.3.0/bin");
    a.tmp.escrever("versoes/1.3.0/bin/ZentrivoNativo", "older");
    EXPECT_FALSE(ArvoreDeVersoes::doPrograma(fs::canonical(a.arvore.versoes() / "1.3.0/bin/ZentrivoNativo")))
        << "not the current tree";
    EXPECT_FALSE(ArvoreDeVersoes::doPrograma("/usr/bin/ZentrivoNativo")) << "a system install";
    EXPECT_FALSE(ArvoreDeVersoes::destePrograma()) << "the build tree";
    fs::permissions(a.tmp.caminho(), fs::perms::group_write, fs::perm_options::add);
    EXPECT_FALSE(ArvoreDeVersoes::doPrograma(programa)) << "a root others may write";
}

TEST(ArvoreDeVersoes, StagesThenSwitchesAndAReaderNeverSeesNoLink) {
    Arvore a;
    const auto pacote = a.tmp.escrever("p.tar.xz", teste::pacoteValido("nova"));
    a.arvore.preparar("1.5.0", pacote);
    EXPECT_EQ(a.versoes(), (std::vector<std::string>{"1.4.0", "1.5.0"}));  // no staging folder left
    EXPECT_EQ(modo(a.arvore.versoes() / "1.5.0"), 0755u);
    EXPECT_EQ(a.arvore.versaoAtual(), "1.4.0");
    EXPECT_THROW(a.arvore.preparar("1.4.0", pacote), Erro) << "the running tree is never replaced";
    EXPECT_THROW(a.arvore.preparar("../x", pacote), Erro);
    EXPECT_THROW(a.arvore.trocar("1.9.0"), Erro) << "not staged";

    // A package without the program is refused and leaves nothing.
    const auto semPrograma = a.tmp.escrever("s.tar.xz", teste::xz(teste::tar({{.nome = "leia.txt", .conteudo = "x"}})));
    EXPECT_THROW(a.arvore.preparar("1.6.0", semPrograma), Erro);
    EXPECT_EQ(a.versoes(), (std::vector<std::string>{"1.4.0", "1.5.0"}));

    std::atomic<bool> fim{false};
    std::atomic<int> faltas{0}, leituras{0};
    std::thread leitor([&] {
        while (!fim.load()) {
            std::error_code erro;
            const auto alvo = fs::read_symlink(a.arvore.atual(), erro);
            if (erro || (alvo != "versoes/1.4.0" && alvo != "versoes/1.5.0")) ++faltas;
            ++leituras;
        }
    });
    for (int i = 0; i < 300; ++i) a.arvore.trocar(i % 2 == 0 ? "1.5.0" : "1.4.0");
    a.arvore.trocar("1.5.0");
    fim = true;
    leitor.join();
    EXPECT_EQ(faltas.load(), 0) << "of " << leituras.load() << " readings";
    EXPECT_EQ(PastaTemporaria::ler(a.arvore.programaAtual()), "#!/bin/sh\necho nova\n");
    EXPECT_FALSE(fs::exists(a.tmp / "atual.novo"));
}

TEST(ArvoreDeVersoes, CleaningKeepsTheCurrentAndThePreviousTreeOnly) {
    Arvore a;
    for (const char* nome : {"1.3.0", "1.2.9", "1.10.0", "outra", ".1.5.0.parcial-abc123", ".pacote-xyz"})
        fs::create_directories(a.arvore.versoes() / nome / "bin");
    fs::create_symlink("versoes/1.3.0", a.tmp / "atual.novo");
    a.arvore.limpar();
    EXPECT_EQ(a.versoes(), (std::vector<std::string>{"1.3.0", "1.4.0", "outra"}));
    EXPECT_FALSE(fs::is_symlink(a.tmp / "atual.novo"));
    EXPECT_EQ(a.arvore.versaoAtual(), "1.4.0");
}

}  // namespace
}  // namespace zentrivo

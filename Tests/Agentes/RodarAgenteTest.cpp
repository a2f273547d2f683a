#include <gtest/gtest.h>

#include <sstream>

#include "Apoio/Parada.hpp"
#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Agentes/RodarAgente.hpp"

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using teste::PastaTemporaria;

// The test program installed as "claude": it reads its script from "$HOME/roteiro-claude".
struct Agente {
    PastaTemporaria pasta;
    std::filesystem::path programa = pasta / "bin" / "claude";

    Agente() {
        std::filesystem::create_directories(programa.parent_path());
        std::filesystem::create_symlink(ZENTRIVO_AGENTE_FALSO, programa);
    }

    SaidaDoAgente rodar(const std::string& script, std::optional<std::string> entrada = std::nullopt,
                        std::chrono::nanoseconds tempo = 60s) {
        pasta.escrever("roteiro-claude", script);
        return rodarAgente(programa, {"-p"}, pasta.caminho(), {{"HOME", pasta.caminho()}}, entrada, tempo);
    }
};

TEST(RodarAgente, EndedChildGivesItsStatusAndRepairedText) {
    Agente agente;
    auto r = agente.rodar("ler\necoar\nsaida ok \\xff \xc3\xa7\nerro \\xe2\\x82!\nsair 3\n", "prompt\n");
    EXPECT_EQ(r.codigo, 3);
    EXPECT_EQ(r.saida, "prompt\nok \xEF\xBF\xBD \xc3\xa7\n");
    EXPECT_EQ(r.erro, "\xEF\xBF\xBD!\n");
}

TEST(RodarAgente, ChildLeadsItsOwnGroup) {
    Agente agente;
    auto r = agente.rodar("grupo\n");
    std::istringstream linha(r.saida);
    std::string palavra;
    long pid = 0, pgid = -1;
    linha >> palavra >> pid >> pgid;
    EXPECT_EQ(pgid, pid);
}

TEST(RodarAgente, KilledAtTheLimitHasNoStatusButKeepsWhatWasWritten) {
    Agente agente;
    auto r = agente.rodar("saida parcial\nerro aviso\nesperar\n", std::nullopt, 2s);
    EXPECT_EQ(r.codigo, std::nullopt);
    EXPECT_EQ(r.saida, "parcial\n");
    EXPECT_EQ(r.erro, "aviso\n");
}

TEST(RodarAgente, StopKillsTheAgentsGroupAndIsAFailure) {
    Agente agente;
    teste::AvisoDoFilho aviso(agente.pasta / "aviso");
    agente.pasta.escrever("roteiro-claude", "neto grupo ambos\navisar " + aviso.caminho().string() + "\nesperar\n");
    auto r = teste::pararQuandoAvisar(aviso, [&](std::stop_token parar) {
        rodarAgente(agente.programa, {"-p"}, agente.pasta.caminho(), {{"HOME", agente.pasta.caminho()}}, std::nullopt, 60s,
                    std::move(parar));
    });
    ASSERT_TRUE(r.grupo);
    EXPECT_TRUE(r.aTempo);
    EXPECT_TRUE(teste::grupoTerminou(*r.grupo, 10s));
    EXPECT_EQ(teste::fraseDe<FalhaDoAgente>(r.erro), "claude interrompido");
}

TEST(RodarAgente, ProgramThatCannotStartIsAFailureWithEmptyUsage) {
    PastaTemporaria pasta;
    struct Caso {
        std::filesystem::path programa;
        std::filesystem::path em;
        std::string frase;
    };
    const Caso casos[] = {
        {pasta / "claude", pasta.caminho(), "claude não abriu: No such file or directory"},
        {pasta.caminho() / "bin" / "codex" / "", pasta.caminho(), "codex não abriu: No such file or directory"},
        {"/bin/true", pasta / "sumiu", "true não abriu: No such file or directory"},
    };
    for (const auto& c : casos) {
        try {
            rodarAgente(c.programa, {}, c.em, {}, std::nullopt, 30s);
            ADD_FAILURE() << c.programa;
        } catch (const FalhaDoAgente& f) {
            EXPECT_EQ(f.description(), c.frase);
            EXPECT_EQ(f.consumo, Consumo{});
        }
    }
}

}  // namespace
}  // namespace zentrivo

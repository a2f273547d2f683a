#include "Visual/Modelos/SituacaoDaBarra.hpp"

#include <gtest/gtest.h>

namespace zentrivo::visual {
namespace {

using std::nullopt;
using Situacao = SituacaoDaBarra::Situacao;

RetratoDaMaquina retrato(std::string maquina, std::string projeto, bool pausada) {
    RetratoDaMaquina r{.maquina = std::move(maquina), .projeto = std::move(projeto)};
    if (pausada) r.pausada = EstadoDoCiclo::Pausa{.por = "ana", .motivo = "almoço"};
    return r;
}

TEST(SituacaoDaBarra, HeadlineFollowsSessionSnapshotAndReason) {
    struct Caso {
        const char* nome;
        bool conectada;
        std::optional<RetratoDaMaquina> retrato;
        std::optional<std::string> motivo;
        Situacao esperada;
    };
    const auto parado = TomDaBarra::parado;
    const Caso casos[] = {
        {"signed out with an old snapshot", false, retrato("mac-a", "APP", false), "x", {"Entre no Velquora", nullopt, parado}},
        {"reason with its first letter raised",
         true,
         nullopt,
         "esta máquina ainda não atende um projeto",
         {"Ciclo parado", "Esta máquina ainda não atende um projeto", parado}},
        {"accented first letter, rest untouched", true, nullopt, "ágil e ção", {"Ciclo parado", "Ágil e ção", parado}},
        {"first grapheme with a combining mark", true, nullopt, "c\u0327a", {"Ciclo parado", "C\u0327a", parado}},
        {"empty reason stays present and empty", true, nullopt, "", {"Ciclo parado", "", parado}},
        {"no reason: being prepared", true, nullopt, nullopt, {"Ciclo parado", "Preparando a máquina…", parado}},
        {"snapshot wins over the reason",
         true,
         retrato("mac-a", "APP", false),
         "esquecido",
         {"Em operação", "mac-a · APP", TomDaBarra::pronto}},
        {"paused machine", true, retrato("mac-a", "APP", true), nullopt, {"Pausada", "mac-a · APP", TomDaBarra::pausado}},
        {"empty machine and project", true, retrato("", "", false), nullopt, {"Em operação", " · ", TomDaBarra::pronto}},
    };
    for (const auto& c : casos) EXPECT_EQ(SituacaoDaBarra::de(c.conectada, c.retrato, c.motivo), c.esperada) << c.nome;
}

TEST(SituacaoDaBarra, DotColoursAreThePanelsOwnTables) {
    EXPECT_EQ(corDoPonto(TomDaBarra::pronto, false), 0x2F8F6Au);
    EXPECT_EQ(corDoPonto(TomDaBarra::pausado, true), 0x6A7A8Cu);
    EXPECT_EQ(corDoPonto(TomDaBarra::parado, false), 0x4E5968u);
    EXPECT_EQ(corDoPonto(TomDaBarra::parado, true), 0xB7C0CBu);
}

TEST(LinhaDaConta, RowFollowsSessionThenSignInAndReadsOnlyExactTitles) {
    struct Caso {
        bool conectada, entrando;
        LinhaDaConta linha;
    };
    const Caso casos[] = {{true, true, LinhaDaConta::abrir},
                          {true, false, LinhaDaConta::abrir},
                          {false, true, LinhaDaConta::cancelar},
                          {false, false, LinhaDaConta::entrar}};
    for (const auto& c : casos) EXPECT_EQ(linhaDaConta(c.conectada, c.entrando), c.linha) << c.conectada << c.entrando;

    for (LinhaDaConta l : todasAsLinhasDaConta) EXPECT_EQ(linhaDaContaDe(rawValue(l)), l);
    EXPECT_EQ(rawValue(LinhaDaConta::abrir), "Abrir o Zentrivo");
    EXPECT_EQ(rawValue(LinhaDaConta::entrar), "Entrar no Velquora");
    EXPECT_EQ(linhaDaContaDe("Cancelar"), LinhaDaConta::cancelar);
    for (const char* outro : {"cancelar", "Cancelar ", "", "Entrar"}) EXPECT_EQ(linhaDaContaDe(outro), nullopt) << outro;
}

}  // namespace
}  // namespace zentrivo::visual

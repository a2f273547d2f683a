#include <gtest/gtest.h>

#include "Nucleo/Agentes/Mascara.hpp"
#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <random>

namespace zentrivo::agentes {
namespace {

const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
const std::string token40 = "abcdefghijklmnopqrstuvwxyz0123456789.~+/";
// The shape of a real Atlassian API token: prefix, body, "=" and an 8-digit checksum.
const std::string atlassian = "ATATT3xFfGF0" + std::string(170, 'q') + "-_Zz09=0A1B2C3D";

TEST(Mascarar, CredentialLikeTokens) {
    const std::pair<std::string, std::string> casos[] = {
        {"Authorization: Bearer " + token40 + " fim", "Authorization: Bearer *** fim"},
        {"bearer\t\t" + token40, "bearer\t\t***"},
        {"BEARER\nabcdefgh", "BEARER\n***"},
        {"Bearer curto", "Bearer curto"},
        {"key sk-abcdefghijklmnop end", "key *** end"},
        {"SK_ABCDEFGHIJKLMNOP xai-abc_def-ghi-jkl ghp_0123456789abcdef gho_0123456789abcdef", "*** *** *** ***"},
        // Real Atlassian tokens have no separator after the prefix; the other prefixes still need one.
        {"ATATT-3xFfGF0abcdefgh e ATATT3xFfGF0abcdefgh", "*** e ***"},
        {"JIRA_API_TOKEN=" + atlassian + "\n", "JIRA_API_TOKEN=***\n"},
        {"token: " + atlassian + "; fim", "token: ***; fim"},
        {"ATATTcurto xATATT3xFfGF0abcdefgh sk3xFfGF0abcdefgh", "ATATTcurto xATATT3xFfGF0abcdefgh sk3xFfGF0abcdefgh"},
        {"ask-abcdefghijklmnop e sk-curto", "ask-abcdefghijklmnop e sk-curto"},
        {"token=" + jwt + ";", "token=***;"},
        {"Bearer sk-abcdefghijklmnopqrst", "Bearer ***"},
        {"nada aqui: eyJ.curto.x", "nada aqui: eyJ.curto.x"},
        {"ação sk-abcdefghijklmnop ção", "ação *** ção"},
    };
    for (const auto& [entrada, saida] : casos) EXPECT_EQ(mascarar(entrada), saida) << entrada;
}

TEST(Mascarar, TokenStraddlingTheCutIsNeverShownInClear) {
    const std::string depois(280, '.');
    const std::string antes = "Requisição falhou. ";
    const std::string vendedor = "sk-" + std::string(60, 'Q');
    const std::string portador = "Bearer " + std::string(60, 'Q');
    const std::string atlassianQ = "ATATT3xFfGF0" + std::string(60, 'Q') + "=0A1B2C3D";
    for (const std::string& token : {vendedor, portador, jwt + std::string(60, 'Q'), atlassianQ}) {
        std::string texto = antes + token + " " + depois;
        // A plain cut of the last 300 characters would start inside the token.
        ASSERT_NE(texto.substr(texto.size() - 300).find("QQQQ"), std::string::npos);
        std::string cauda = ultimosMascarados(texto, 300);
        EXPECT_EQ(cauda.find("QQQQ"), std::string::npos) << cauda;
        EXPECT_TRUE(cauda.ends_with("*** " + depois)) << cauda;
        EXPECT_EQ(Texto::contar(cauda, 1000), 300u);
    }
}

TEST(Mascarar, MaskedFromAnOffset) {
    const std::string texto = "x Bearer " + token40 + " y sk-abcdefghijklmnop z";
    struct Caso {
        std::size_t inicio;
        std::string esperado;
    };
    const Caso casos[] = {
        {0, "x Bearer *** y *** z"},
        {texto.find("rer"), "rer *** y *** z"},
        {texto.find("klmn"), "*** y *** z"},
        {texto.find(" y"), " y *** z"},
        {texto.rfind("bcdefghijklmnop"), "*** z"},
        {texto.size(), ""},
    };
    for (const Caso& c : casos) EXPECT_EQ(mascaradoDesde(texto, c.inicio), c.esperado) << c.inicio;
}

TEST(Mascarar, WindowWidensWhenMaskingShortensIt) {
    std::string texto;
    for (int i = 0; i < 100; ++i) texto += "palavra ";
    texto += "sk-" + std::string(290, 'k') + " fim";
    std::string cauda = ultimosMascarados(texto, 300);
    EXPECT_EQ(Texto::contar(cauda, 1000), 300u);
    EXPECT_TRUE(cauda.ends_with("palavra *** fim")) << cauda;
    EXPECT_EQ(ultimosMascarados("curto sk-abcdefghijklmnop", 300), "curto ***");
}

// The plain form of the token pattern, which backtracks over every "eyJ" of a run: the masking
// must agree with it on any text.
std::string comOPadraoSimples(std::string_view texto) {
    static const Regex simples(
        R"((?i)\b(bearer)(\s+)[\w.~+/=-]{8,})"
        R"(|\b(?:sk|xai|ghp|gho)[-_][\w-]{12,})"
        R"(|\bATATT[-_]?[\w-]{12,}(?:=[0-9A-F]{8}\b)?)"
        R"(|\beyJ[\w-]{10,}\.[\w-]{10,}\.[\w-]{5,})");
    std::string saida;
    std::size_t copiado = 0;
    for (const Achado& a : simples.todos(texto)) {
        std::size_t mantido = a.grupos[1] ? a.inicio + a.grupos[1]->size() + a.grupos[2]->size() : a.inicio;
        saida.append(texto.substr(copiado, mantido - copiado));
        saida += "***";
        copiado = a.fim;
    }
    saida.append(texto.substr(copiado));
    return saida;
}

TEST(Mascarar, RunsOfCandidateTokensMaskAsThePlainPatternDoes) {
    const std::string casos[] = {
        "eyJ-eyJ-eyJ-eyJ-eyJ-eyJ",
        "eyJ-sk-abcdefghijklmnop!",
        "eyJ-eyJaaaaaaaaaa.bbbbbbbbbb.ccccc",
        "x-eyJaaaaaaaaaa.bbbbbbbbbb.ccccc-eyJ",
        "eyJaaaaaaaaaa.bbbbbbbbbb.sk-cccccccccccccc",
        "eyJaaaaaaaaaa.eyJbbbbbbbbbb.eyJcc eyJaaaaaaaaaa.bbbbbbbbbb.c",
        "eyJ-bearer " + token40,
        "EYJ-eyj-Bearer\t" + token40 + " eYjAAAAAAAAAA.BBBBBBBBBB.CCCCC",
        "eyJ_ghp_0123456789abcdef-eyJ",
        "ação-eyJçççççççççç.ãããããããããã.ééééé",
        "eyJ-xai_abc eyJ-ATATT-0123456789ab eyJ-bearer-x",
        "eyJ-ATATT0123456789ab=0A1B2C3D eyJ-ATATTx",
    };
    for (const std::string& caso : casos) EXPECT_EQ(mascarar(caso), comOPadraoSimples(caso)) << caso;

    // Random texts built from the pieces the alternatives turn on.
    const std::string pecas[] = {"eyJ", "-", "_", ".", " ", "sk", "bearer", "aaaaa", "bbbbbbbbbbbb", "ç", "\t", "ghp", "\xCC\x81", "BEARER", "ATATT", "=0A1B2C3D"};
    std::mt19937 gerador(36);
    for (int i = 0; i < 3000; ++i) {
        std::string texto;
        const int n = static_cast<int>(gerador() % 30);
        for (int j = 0; j < n; ++j) texto += pecas[gerador() % std::size(pecas)];
        ASSERT_EQ(mascarar(texto), comOPadraoSimples(texto)) << texto;
    }
}

}  // namespace
}  // namespace zentrivo::agentes

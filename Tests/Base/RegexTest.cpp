#include <gtest/gtest.h>

#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Registro.hpp"

#include <map>
#include <thread>

namespace zentrivo {
namespace {

TEST(Regex, FindsWithUnicodeSemanticsAndByteOffsets) {
    const Regex palavra(R"(\bsim\b)");
    EXPECT_TRUE(palavra.encontra("\xC3\xA9 sim!"));
    EXPECT_FALSE(palavra.encontra("sim\xC3\xA3o"));  // "simão": ã is a word character

    const Regex final("x$");
    EXPECT_TRUE(final.encontra("x\n"));  // "$" also before a final line terminator

    const Regex espacos(R"(\s+$)");
    EXPECT_EQ(espacos.substituir("abc \xC2\xA0\xE2\x80\x83", ""), "abc");

    const Regex chave(R"(([A-Z][A-Z0-9_]*)-([0-9]+)(x)?)");
    auto achados = chave.todos("\xC3\xA7 ABC-12 e ZT-3");
    ASSERT_EQ(achados.size(), 2u);
    EXPECT_EQ(achados[0], (Achado{3, 9, {"ABC-12", "ABC", "12", std::nullopt}}));
    EXPECT_EQ(achados[1].grupos[0], "ZT-3");
    EXPECT_EQ(achados[1].inicio, 12u);
    EXPECT_FALSE(chave.primeiro("nada"));

    EXPECT_TRUE(chave.casaInteiro("ABC-12"));
    EXPECT_FALSE(chave.casaInteiro("ABC-12 "));
}

TEST(Regex, ReplacesLiterallyOrInOnePass) {
    const Regex quebras(R"((?i)<br\s*/?>|</p>|</div>|</li>)");
    EXPECT_EQ(quebras.substituir("a<BR />b</P>c</li>", "\n"), "a\nb\nc\n");
    EXPECT_EQ(Regex("a").substituir("banana", "$1\\"), "b$1\\n$1\\n$1\\");

    // Replacement text is never searched again: "&amp;lt;" becomes "&lt;", not "<".
    const Regex referencia(R"(&(#[xX][0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);)");
    const std::map<std::string, std::string> nomes{{"amp", "&"}, {"lt", "<"}, {"#x41", "A"}};
    auto decodificar = [&](const Achado& a) {
        auto it = nomes.find(*a.grupos[1]);
        return it == nomes.end() ? *a.grupos[0] : it->second;
    };
    EXPECT_EQ(referencia.substituir("&amp;lt; &#x41;&zz;", decodificar), "&lt; A&zz;");
    // Empty matches advance.
    EXPECT_EQ(Regex("x*").substituir("ab", "-"), "-a-b-");
}

TEST(Regex, RefusesAnInvalidPattern) { EXPECT_THROW(Regex("(a"), Erro); }

TEST(Regex, LongInputsDoNotOverflowTheStack) {
    const Regex repetido("(a|b)*c?");
    EXPECT_TRUE(repetido.casaInteiro(std::string(100000, 'a')));
}

// A pattern that turns exponential on hostile text stops at the time budget and answers as if
// nothing more matched, with a warning; what was found before stays.
TEST(Regex, AHostileTextSpendsTheBudgetAndEndsTheSearch) {
    Registro::Captura captura;
    const std::string hostil = std::string(40, 'a') + "c";
    const Regex explosivo("x|(a+)+b");
    EXPECT_FALSE(explosivo.encontra(hostil));
    EXPECT_FALSE(explosivo.casaInteiro(hostil));
    EXPECT_FALSE(explosivo.primeiro(hostil));
    const auto achados = explosivo.todos("x" + hostil + "x");
    ASSERT_EQ(achados.size(), 1u);
    EXPECT_EQ(achados[0].inicio, 0u);
    EXPECT_EQ(explosivo.substituir("x" + hostil + "x", "-"), "-" + hostil + "x");
    EXPECT_TRUE(captura.contem("passou do limite de tempo"));
    // The budget is per call: a normal search right after is whole.
    EXPECT_EQ(explosivo.todos("x ab x").size(), 3u);
}

TEST(Regex, OneCompiledPatternServesManyThreads) {
    static const Regex chave(R"([A-Z]+-([0-9]+))");
    std::vector<std::thread> threads;
    std::vector<int> certos(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &certos] {
            std::string texto = "ABC-" + std::to_string(t) + " x DEF-" + std::to_string(t * 10);
            for (int i = 0; i < 500; ++i) {
                auto a = chave.todos(texto);
                if (a.size() == 2 && a[0].grupos[1] == std::to_string(t) && a[1].grupos[1] == std::to_string(t * 10))
                    ++certos[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int c : certos) EXPECT_EQ(c, 500);
}

}  // namespace
}  // namespace zentrivo

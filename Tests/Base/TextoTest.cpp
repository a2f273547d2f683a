#include <gtest/gtest.h>

#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <random>
#include <thread>

namespace zentrivo {
namespace {

// Clusters used below: "ç" (2 bytes), "😀" (4 bytes), "👍🏽" (emoji + skin tone), "e" + U+0301
// (combining acute), the ZWJ family "👨‍👩‍👧", the flag "🇧🇷" and CRLF (one cluster).
const std::string cedilha = "\xC3\xA7";
const std::string riso = "\xF0\x9F\x98\x80";
const std::string polegar = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
const std::string agudo = "e\xCC\x81";
const std::string familia = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string bandeira = "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7";

TEST(Texto, CutsWholeCharactersFromEitherEnd) {
    const std::string texto = "a" + cedilha + riso + polegar + agudo + familia + "\r\n" + bandeira;  // 8 clusters
    struct Caso {
        std::size_t n;
        std::string primeiros, ultimos;
    } casos[] = {
        {0, "", ""},
        {1, "a", bandeira},
        {3, "a" + cedilha + riso, familia + "\r\n" + bandeira},
        {4, "a" + cedilha + riso + polegar, agudo + familia + "\r\n" + bandeira},
        {5, "a" + cedilha + riso + polegar + agudo, polegar + agudo + familia + "\r\n" + bandeira},
        {6, "a" + cedilha + riso + polegar + agudo + familia, riso + polegar + agudo + familia + "\r\n" + bandeira},
        {8, texto, texto},
        {50, texto, texto},
        // Around the byte length, where a text that fits is kept without looking at clusters.
        {texto.size() - 1, texto, texto},
        {texto.size(), texto, texto},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Texto::primeiros(texto, c.n), c.primeiros) << c.n;
        EXPECT_EQ(Texto::ultimos(texto, c.n), c.ultimos) << c.n;
        EXPECT_EQ(Texto::contar(texto, c.n), std::min<std::size_t>(c.n, 8)) << c.n;
    }
    EXPECT_EQ(Texto::contar(texto, 1000), 8u);
    EXPECT_EQ(Texto::primeiros("", 3), "");
    EXPECT_EQ(Texto::ultimos("", 3), "");
}

TEST(Texto, CutRuleTrimsThenKeepsOrEndsWithAnEllipsis) {
    const std::string e = "\xE2\x80\xA6";
    struct Caso {
        std::string texto;
        std::size_t limite;
        std::string esperado;
    } casos[] = {
        {"  abc \n", 3, "abc"},
        {"abcd", 3, "ab" + e},
        {"abcd", 4, "abcd"},
        {"ab", 1, e},
        {"a", 1, "a"},
        {polegar + polegar + polegar + polegar, 3, polegar + polegar + e},
        {agudo + agudo, 2, agudo + agudo},
        {agudo + agudo + agudo, 2, agudo + e},
        {familia + "\r\n" + "x", 2, familia + e},
        {"\xE2\x80\xA8 \t x\xC2\xA0\xE3\x80\x80", 1, "x"},
        {"", 5, ""},
        {"abc", 0, ""},
    };
    for (const auto& c : casos) EXPECT_EQ(Texto::cortado(c.texto, c.limite), c.esperado) << c.texto << " / " << c.limite;
}

TEST(Texto, RepairsInvalidUtf8ToReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    struct Caso {
        std::string bytes, esperado;
    } casos[] = {
        {"a" + cedilha + riso + familia, "a" + cedilha + riso + familia},
        {"\xC3", r},
        {"a\xC3(", "a" + r + "("},
        {"\xE2\x82", r},                            // truncated 3-byte character: one replacement
        {"\xF0\x9F\x98x", r + "x"},                 // truncated 4-byte character
        {"\xED\xA0\x80", r + r + r},                // encoded surrogate
        {"\xC0\xAF", r + r},                        // overlong "/"
        {"\xF4\x90\x80\x80", r + r + r + r},        // above U+10FFFF
        {"\xFF\xFE", r + r},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Texto::reparado(c.bytes), c.esperado);
        EXPECT_EQ(Texto::utf8Valido(c.bytes), c.bytes == c.esperado);
    }
}

TEST(Texto, ValidPrefixTellsACutSequenceFromAnIllFormedOne) {
    using P = Texto::PrefixoUtf8;
    struct Caso {
        std::string bytes;
        P esperado;
    } casos[] = {
        {"", P{0, false}},
        {"a" + cedilha, P{3, false}},
        {"ab\xC3", P{2, true}},
        {"ab\xF0\x9F\x98", P{2, true}},
        {"ab\xF0\x9F\x98x", P{2, false}},
        {"ab\xE0\x80", P{2, false}},  // overlong: ill-formed at its second byte
        {"ab\xED\xA0", P{2, false}},  // surrogate
        {"ab\xFF", P{2, false}},
        {"ab\xC1", P{2, false}},
        {"ab\x80", P{2, false}},
    };
    for (const auto& c : casos) EXPECT_EQ(Texto::prefixoUtf8(c.bytes), c.esperado) << c.bytes;
}

// The repair must agree with ICU's converter (maximal subparts) on arbitrary bytes.
TEST(Texto, RepairAgreesWithIcuOnRandomBytes) {
    std::mt19937 gerador(20261217);
    const unsigned char interessantes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                           0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    for (int rodada = 0; rodada < 2000; ++rodada) {
        std::string bytes;
        std::size_t tamanho = gerador() % 12;
        for (std::size_t i = 0; i < tamanho; ++i) bytes.push_back(static_cast<char>(interessantes[gerador() % sizeof interessantes]));
        std::vector<UChar> utf16(bytes.size() * 2 + 4);
        int32_t n = 0;
        UErrorCode st = U_ZERO_ERROR;
        u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &n, bytes.data(),
                             static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &st);
        ASSERT_TRUE(U_SUCCESS(st));
        std::string esperado;
        icu::UnicodeString(utf16.data(), n).toUTF8String(esperado);
        ASSERT_EQ(Texto::reparado(bytes), esperado) << testing::PrintToString(bytes);
    }
}

TEST(Texto, FirstBytesDecodeWithOneReplacementForACutCharacter) {
    const std::string acao = "a" + cedilha + "\xC3\xA3o";
    EXPECT_EQ(Texto::primeirosBytes(acao, 2), "a\xEF\xBF\xBD");
    EXPECT_EQ(Texto::primeirosBytes(acao, 3), "a" + cedilha);
    EXPECT_EQ(Texto::primeirosBytes(riso + riso, 7), riso + "\xEF\xBF\xBD");
    EXPECT_EQ(Texto::primeirosBytes("abc", 300), "abc");
}

// The end-only trim agrees with the pattern \s+$ it replaces (ICU's \s is Unicode White_Space,
// and "$" also sits before a final line break), stopping at bad bytes and at marks.
TEST(Texto, TrimsTheEndOnlyAsTheWhiteSpacePatternWould) {
    const Regex espacoNoFim("\\s+$");
    const std::string casos[] = {
        "", " ", "x", " x ", "a b\t\n", "a\n\n\nb\n \n", "a\xC2\xA0\xE2\x80\xA8\xC2\x85\v\f\r",
        "a \xCC\x81", "a\xE2\x80\x8B", "a \xFF ", "a\xE2\x80", " \xE2\x80\x83", std::string(300, ' ') + "x" + std::string(300, '\n'),
    };
    for (const std::string& c : casos) EXPECT_EQ(Texto::aparadoNoFim(c), espacoNoFim.substituir(c, "")) << c;
    EXPECT_EQ(Texto::aparadoNoFim(" x\t\n", Texto::Espacos::semQuebras), " x\t\n");
    EXPECT_EQ(Texto::aparadoNoFim(" x \t", Texto::Espacos::espacosETabs), " x");
}

TEST(Texto, TrimsEachWhiteSpaceSet) {
    const std::string nbsp = "\xC2\xA0", emsp = "\xE2\x80\x83", ls = "\xE2\x80\xA8", nel = "\xC2\x85";
    struct Caso {
        std::string texto;
        Texto::Espacos conjunto;
        std::string esperado;
    } casos[] = {
        {" \t\n\r" + nbsp + emsp + ls + nel + "x y" + "\v\f" + nbsp, Texto::Espacos::unicode, "x y"},
        {nbsp + "feito" + "\t" + emsp, Texto::Espacos::semQuebras, "feito"},
        {"feito\n", Texto::Espacos::semQuebras, "feito\n"},
        {ls + "feito", Texto::Espacos::semQuebras, ls + "feito"},
        {" \tfeito\t ", Texto::Espacos::espacosETabs, "feito"},
        {nbsp + "feito\n", Texto::Espacos::espacosETabs, nbsp + "feito\n"},
        {" \t ", Texto::Espacos::unicode, ""},
        {"", Texto::Espacos::unicode, ""},
    };
    for (const auto& c : casos) EXPECT_EQ(Texto::aparado(c.texto, c.conjunto), c.esperado) << c.texto;
    EXPECT_TRUE(Texto::ehQuebraDeLinha(0x2029));
    EXPECT_FALSE(Texto::ehQuebraDeLinha(0x20));
}

TEST(Texto, CollapsesWhiteSpaceRuns) {
    const std::string nbsp = "\xC2\xA0", ls = "\xE2\x80\xA8";
    const std::pair<std::string, std::string> casos[] = {
        {" \n a \t\r\n b" + nbsp + ls + "c\u00e9 \n", "a b cé"},
        {"um", "um"},
        {" \n\t" + nbsp, ""},
        {"", ""},
    };
    for (const auto& [texto, esperado] : casos) EXPECT_EQ(Texto::colapsado(texto), esperado) << texto;
}

TEST(Texto, SplitsAtEveryLineBreakCharacter) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Texto::linhas("a\r\nb\xE2\x80\xA8" "c\xC2\x85" "d\x0B" "e"), (V{"a", "", "b", "c", "d", "e"}));
    EXPECT_EQ(Texto::linhas(""), (V{""}));
    EXPECT_EQ(Texto::linhas("a\n"), (V{"a", ""}));
}

TEST(Texto, FoldsDiacriticsCompatibilityFormsAndCase) {
    struct Caso {
        std::string texto, semDiacriticos, ascii, minusculas;
    } casos[] = {
        {" Conclu\xC3\xAD" "do ", " Concluido ", " Concluido ", " conclu\xC3\xAD" "do "},
        {"A" + cedilha + "\xC3\x83O", "AcAO", "AcAO", "a" + cedilha + "\xC3\xA3o"},
        {agudo, "e", "e", agudo},
        {"\xC3\xB8", "\xC3\xB8", "", "\xC3\xB8"},                           // ø has no decomposition
        {"\xEF\xAC\x81", "\xEF\xAC\x81", "fi", "\xEF\xAC\x81"},             // ﬁ ligature
        {"x\xC2\xB2" "\xC2\xA0y", "x\xC2\xB2\xC2\xA0y", "x2 y", "x\xC2\xB2\xC2\xA0y"},
        {"a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b", "ab", "a\xE2\x80\xA8" "b"},
        {"\xC4\xB0", "I", "I", "i\xCC\x87"},                                // İ: full lower case keeps the dot
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCE\xA3\xCE\x91\xCE\xA3", "", "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Texto::semDiacriticos(c.texto), c.semDiacriticos) << c.texto;
        EXPECT_EQ(Texto::dobradoAscii(c.texto), c.ascii) << c.texto;
        EXPECT_EQ(Texto::minusculas(c.texto), c.minusculas) << c.texto;
    }
    EXPECT_EQ(Texto::maiusculas("app-0012 \xC3\xA7\xC3\x9F"), "APP-0012 \xC3\x87SS");
}

TEST(Texto, AsciiCaseTouchesOnlyAsciiLetters) {
    const std::string misto = "Https-Z\xC3\x87\xC3\xA7\xC4\xB0@[`{";
    EXPECT_EQ(Texto::minusculasAscii(misto), "https-z\xC3\x87\xC3\xA7\xC4\xB0@[`{");
    EXPECT_EQ(Texto::maiusculasAscii(misto), "HTTPS-Z\xC3\x87\xC3\xA7\xC4\xB0@[`{");
    EXPECT_TRUE(Texto::iguaisSemCaixaAscii("Content-Type", "content-TYPE"));
    EXPECT_FALSE(Texto::iguaisSemCaixaAscii("\xC3\x87", "\xC3\xA7"));  // Ç and ç differ outside ASCII
    EXPECT_FALSE(Texto::iguaisSemCaixaAscii("@", "`"));
    EXPECT_FALSE(Texto::iguaisSemCaixaAscii("ab", "abc"));
}

TEST(Texto, EscapesHtmlInOrder) {
    EXPECT_EQ(Texto::escaparHtml("&<>\"'\n&lt;"), "&amp;&lt;&gt;&quot;&#x27;<br>&amp;lt;");
    EXPECT_EQ(Texto::escaparLink("https://x/?a=1&b=\"2\"\n"), "https://x/?a=1&amp;b=&quot;2&quot;\n");
}

TEST(Texto, PercentEncodesAllButUnreservedCharacters) {
    EXPECT_EQ(Texto::codificadoParaUrl("ChatMessage.Send Chat.Read a+b/c:d~_-"),
              "ChatMessage.Send%20Chat.Read%20a%2Bb%2Fc%3Ad~_-");
    EXPECT_EQ(Texto::codificadoParaUrl("a%b\xC3\xA7\n"), "a%25b%C3%A7%0A");
    EXPECT_EQ(Texto::codificadoParaUrl("19:abc@thread.v2/x y", ":@"), "19:abc@thread.v2%2Fx%20y");
    EXPECT_EQ(Texto::codificadoParaUrl("..", ""), "..");
}

TEST(Texto, CutsFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> certos(8, 0);
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([t, &certos] {
            std::string texto = std::string(t, 'x') + polegar + familia + agudo;
            for (int i = 0; i < 300; ++i)
                if (Texto::cortado(texto, t + 2) == std::string(t, 'x') + polegar + "\xE2\x80\xA6" &&
                    Texto::ultimos(texto, 2) == familia + agudo)
                    ++certos[t];
        });
    }
    for (auto& th : threads) th.join();
    for (int c : certos) EXPECT_EQ(c, 300);
}

}  // namespace
}  // namespace zentrivo

namespace zentrivo {
namespace {

TEST(Texto, WholeDecimalNumbers) {
    struct Caso {
        const char* texto;
        std::optional<std::int64_t> valor;
    } casos[] = {
        {"0", 0},
        {"+5", 5},
        {"-0", 0},
        {"-12", -12},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"5.0", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"+-5", std::nullopt},
        {"1e3", std::nullopt},
        {"\xd9\xa3", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(Texto::inteiroComSinal(c.texto), c.valor) << c.texto;
}

}  // namespace
}  // namespace zentrivo

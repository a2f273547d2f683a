#include <gtest/gtest.h>

#include "Nucleo/Plataforma/Cripto.hpp"

namespace zentrivo {
namespace {

TEST(Cripto, DigestsMatchPublishedVectors) {
    EXPECT_EQ(Cripto::hex(Cripto::sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Cripto::hex(Cripto::sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Cripto::hex(Cripto::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Cripto::hex(Cripto::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // RFC 4231 test case 2, and the empty key.
    EXPECT_EQ(Cripto::hex(Cripto::hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(Cripto::hex(Cripto::hmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
    EXPECT_EQ(Cripto::hex(std::string("\x00\x7f\x80\xff", 4)), "007f80ff");
}

std::string bytesDeHex(std::string_view h) {
    std::string s;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        s.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return s;
}

TEST(Cripto, StreamedSha256EqualsTheWholeDigest) {
    std::string dados;
    for (int i = 0; i < 100000; ++i) dados.push_back(static_cast<char>(i * 7));
    Cripto::Sha256 h;
    for (std::size_t i = 0; i < dados.size(); i += 4093) h.acrescentar(std::string_view(dados).substr(i, 4093));
    EXPECT_EQ(h.final(), Cripto::sha256(dados));
}

TEST(Cripto, Ed25519AcceptsOnlyTheExactSignedBytes) {
    // RFC 8032, section 7.1, test 2 (one-byte message 0x72).
    const std::string chave = bytesDeHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const std::string assinatura = bytesDeHex(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
        "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    EXPECT_TRUE(Cripto::ed25519Valida(chave, "\x72", assinatura));

    std::string outraAssinatura = assinatura;
    outraAssinatura[10] = static_cast<char>(outraAssinatura[10] ^ 1);
    std::string outraChave = chave;
    outraChave[0] = static_cast<char>(outraChave[0] ^ 1);
    EXPECT_FALSE(Cripto::ed25519Valida(chave, "\x73", assinatura));
    EXPECT_FALSE(Cripto::ed25519Valida(chave, std::string("\x72\x00", 2), assinatura));
    EXPECT_FALSE(Cripto::ed25519Valida(chave, "\x72", outraAssinatura));
    EXPECT_FALSE(Cripto::ed25519Valida(outraChave, "\x72", assinatura));
    EXPECT_FALSE(Cripto::ed25519Valida(chave.substr(0, 31), "\x72", assinatura));
    EXPECT_FALSE(Cripto::ed25519Valida(chave, "\x72", assinatura.substr(0, 63)));
}

TEST(Cripto, StandardBase64DecodesOnlyPaddedStandardText) {
    EXPECT_EQ(Cripto::deBase64(""), "");
    EXPECT_EQ(Cripto::deBase64("QUJD"), "ABC");
    EXPECT_EQ(Cripto::deBase64("QUI="), "AB");
    EXPECT_EQ(Cripto::deBase64("QQ=="), "A");
    EXPECT_EQ(Cripto::deBase64("+/+/"), Cripto::deBase64url("-_-_"));
    for (const char* ruim : {"QUI", "QQ", "QQ=", "Q===", "====", "-_-_", "QU I", "QUJD\n", "QUJ=D", "QUJDQ==="})
        EXPECT_EQ(Cripto::deBase64(ruim), std::nullopt) << ruim;
}

TEST(Cripto, RandomBytesHaveTheAskedLength) {
    EXPECT_EQ(Cripto::aleatorios(0), "");
    auto a = Cripto::aleatorios(32), b = Cripto::aleatorios(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_EQ(Cripto::base64url(Cripto::aleatorios(24)).size(), 32u);
    EXPECT_EQ(Cripto::base64url(Cripto::aleatorios(32)).size(), 43u);
    EXPECT_EQ(Cripto::base64url(Cripto::aleatorios(48)).size(), 64u);
}

TEST(Cripto, ComparesWholeTexts) {
    EXPECT_TRUE(Cripto::iguais("", ""));
    EXPECT_TRUE(Cripto::iguais("v1=abc", "v1=abc"));
    EXPECT_FALSE(Cripto::iguais("v1=abc", "v1=abd"));
    EXPECT_FALSE(Cripto::iguais("v1=abc", "v1=ab"));
    EXPECT_FALSE(Cripto::iguais("", "a"));
    EXPECT_FALSE(Cripto::iguais(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(Cripto, Base64AndStrictBase64url) {
    struct Caso {
        std::string bytes, padrao, url;
    } casos[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"\xfb\xff", "+/8=", "-_8"},
        {"ana@x.com:tok\xC3\xA9", "YW5hQHguY29tOnRva8Op", "YW5hQHguY29tOnRva8Op"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Cripto::base64(c.bytes), c.padrao);
        EXPECT_EQ(Cripto::base64url(c.bytes), c.url);
        EXPECT_EQ(Cripto::deBase64url(c.url), c.bytes) << c.url;
    }
    EXPECT_EQ(Cripto::deBase64url("Zg=="), "f");
    EXPECT_EQ(Cripto::deBase64url("Zg="), "f");
    EXPECT_EQ(Cripto::deBase64url("Zm8="), "fo");
    for (const char* ruim : {"Z", "Zg===", "Z===", "Zm8==", "Zg=a", "+/8", "Zm 9v", "Zm9v\n", "=", "Zm9v="})
        EXPECT_EQ(Cripto::deBase64url(ruim), std::nullopt) << ruim;
}

}  // namespace
}  // namespace zentrivo

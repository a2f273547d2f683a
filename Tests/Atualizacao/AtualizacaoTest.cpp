/*
 * Checks the decisions of the update that need no network: whether updating is on, when an install
 * or a postponed notice falls due, which version is newer, and whether a manifest can be read and
 * accepted. Reading and accepting are separate steps: lerManifesto checks the presence and form of
 * the keys, and recusa then compares the result with the running program. Most tests start from
 * one valid value and spoil a single thing in a copy, so a failure points at the rule that broke.
 */
#include <gtest/gtest.h>

#include "Nucleo/Atualizacao/Atualizacao.hpp"

#include <nlohmann/json.hpp>

namespace zentrivo {
namespace {

using nlohmann::json;

constexpr const char* portal = "https://portal.exemplo.com.br";

TEST(Atualizacao, OnOnlyInProductionWithTheFeedOfThePortalByteForByte) {
    const std::string feed = std::string(portal) + "/api/atualizacao?app=zentrivo&sistema=linux&formato=json";
    // The one configuration that turns updating on. The rows below each change or remove a single
    // part of it.
    const json certo = {{"AmbienteDoPortal", "producao"}, {"EnderecoDoPortal", portal}, {"EnderecoDoFeed", feed}};
    EXPECT_TRUE(Atualizacao::ligada(certo));

    struct Caso {
        const char* nome;
        json info;
    };
    // Both helpers work on a copy, so certo stays valid from row to row.
    auto com = [&](const char* chave, json valor) {
        json i = certo;
        i[chave] = std::move(valor);
        return i;
    };
    auto sem = [&](const char* chave) {
        json i = certo;
        i.erase(chave);
        return i;
    };
    // The comparison is textual, so addresses a browser would treat as equal still fail: a final
    // slash or HTTPS in capitals is enough. Values of another JSON type and a correct object
    // wrapped in an array must give false instead of throwing.
    const Caso casos[] = {
        {"laboratorio", com("AmbienteDoPortal", "laboratorio")},
        {"ambiente com espaço", com("AmbienteDoPortal", "producao ")},
        {"Portal com barra final", com("EnderecoDoPortal", std::string(portal) + "/")},
        {"feed com outra caixa", com("EnderecoDoFeed", std::string("HTTPS://portal.exemplo.com.br") +
                                                           "/api/atualizacao?app=zentrivo&sistema=linux&formato=json")},
        {"feed de outro sistema",
         com("EnderecoDoFeed", std::string(portal) + "/api/atualizacao?app=zentrivo&sistema=macos&formato=json")},
        {"feed com barra final", com("EnderecoDoFeed", feed + "/")},
        {"número em vez de texto", com("EnderecoDoPortal", 5)},
        {"feed nulo", com("EnderecoDoFeed", nullptr)},
        {"sem ambiente", sem("AmbienteDoPortal")},
        {"sem Portal", sem("EnderecoDoPortal")},
        {"sem feed", sem("EnderecoDoFeed")},
        {"não é objeto", json::array({certo})},
    };
    for (const auto& c : casos) EXPECT_FALSE(Atualizacao::ligada(c.info)) << c.nome;
}

TEST(Atualizacao, DelaysAreTheNoticeAndADay) {
    // A fixed instant, so the expected times are exact: ten minutes later for the install, 24
    // hours later for a postponement.
    const Instante t{std::chrono::seconds{1'780'000'000}};
    EXPECT_EQ(Atualizacao::instalacao(t), t + std::chrono::seconds{600});
    EXPECT_EQ(Atualizacao::adiada(t), t + std::chrono::seconds{86400});
}

TEST(Atualizacao, VersionsCompareNumericallyAndUnreadableOnesAreNeverNewer) {
    struct Caso {
        const char* candidata;
        const char* atual;
        bool maisNova;
    };
    // Parts compare as numbers, so 1.10.0 beats 1.9.9, and missing parts count as zero, so 1.2 and
    // 1.2.0 are equal both ways round. Leading zeros are accepted. An empty part, a sign, a blank
    // or a letter makes the text unreadable, and the answer is false whichever side it is on. Nine
    // digits in a part still read, ten do not.
    const Caso casos[] = {
        {"1.10.0", "1.9.9", true},  {"2", "1.99", true},       {"1.2.1", "1.2", true},    {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},    {"1.2.3", "1.2.3", false}, {"1.2.2", "1.2.3", false}, {"01.2", "1.1", true},
        {"1.2a", "1.0", false},     {"", "1.0", false},        {"1..2", "1.0", false},    {"1.2.", "1.0", false},
        {"-1", "0", false},         {"+2", "1", false},        {" 2", "1", false},        {"2", "x", false},
        {"9999999999", "1", false}, {"999999999", "1", true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Atualizacao::maisNova(c.candidata, c.atual), c.maisNova) << c.candidata << " vs " << c.atual;
}

// A fresh object on each call, so tests can edit it freely. The hash is in capitals so that
// reading can be seen to lower it.
json manifestoValido() {
    return {{"app", "zentrivo"},
            {"sistema", "linux"},
            {"arquitetura", "x86_64"},
            {"versao", "1.5.0"},
            {"versaoDeExibicao", "1.5"},
            {"critica", false},
            {"pacote", "https://cdn.exemplo.com.br/zentrivo-1.5.0.tar.xz"},
            {"sha256", std::string(64, 'A')},
            {"tamanho", 1000}};
}

TEST(Atualizacao, ReadsTheManifestOnlyWithEveryKeyOfItsKind) {
    const auto m = Atualizacao::lerManifesto(manifestoValido().dump());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->versaoDeExibicao, "1.5");
    // The hash is normalised to lowercase while reading, so later comparisons need not care about
    // case.
    EXPECT_EQ(m->sha256, std::string(64, 'a'));
    EXPECT_EQ(m->tamanho, 1000u);
    EXPECT_FALSE(m->critica);

    for (const char* chave :
         {"app", "sistema", "arquitetura", "versao", "versaoDeExibicao", "critica", "pacote", "sha256", "tamanho"}) {
        json sem = manifestoValido();
        sem.erase(chave);
        EXPECT_FALSE(Atualizacao::lerManifesto(sem.dump())) << "sem " << chave;
        json outroTipo = manifestoValido();
        // Gives each key a type it must not have. For critica that is the number 1, which must not
        // pass for true; an array fits neither the texts nor the size.
        outroTipo[chave] = chave == std::string("critica") ? json(1) : json::array();
        EXPECT_FALSE(Atualizacao::lerManifesto(outroTipo.dump())) << chave;
    }
    // The right type is not enough: the hash needs 64 hexadecimal digits, and the size must be a
    // whole number that is not negative.
    const std::pair<const char*, json> valoresRuins[] = {
        {"sha256", std::string(63, 'a')}, {"sha256", std::string(63, 'a') + "g"}, {"tamanho", -1}, {"tamanho", 1.5}};
    for (const auto& [chave, valor] : valoresRuins) {
        json m2 = manifestoValido();
        m2[chave] = valor;
        EXPECT_FALSE(Atualizacao::lerManifesto(m2.dump())) << chave << " " << valor.dump();
    }
    // The first text is valid JSON but not an object, the second does not parse; both must give an
    // empty result.
    EXPECT_FALSE(Atualizacao::lerManifesto("[]"));
    EXPECT_FALSE(Atualizacao::lerManifesto("{"));
}

TEST(Atualizacao, RefusesOffersThatAreNotForThisProgramOrNotNewer) {
    const auto base = *Atualizacao::lerManifesto(manifestoValido().dump());
    // An empty result means the offer is accepted; a refusal carries a value.
    EXPECT_EQ(Atualizacao::recusa(base, "1.4.9", "x86_64"), std::nullopt);

    struct Caso {
        const char* nome;
        void (*mudar)(Atualizacao::Manifesto&);
        const char* atual;
    };
    // Rows whose function does nothing leave the offer at 1.5.0 and vary only the running version:
    // equal, higher or unreadable. The size must lie between 1 and tamanhoMaximo, so both
    // neighbours outside that range are tried.
    const Caso casos[] = {
        {"outro app", [](auto& m) { m.app = "outro"; }, "1.4"},
        {"outro sistema", [](auto& m) { m.sistema = "macos"; }, "1.4"},
        {"outra arquitetura", [](auto& m) { m.arquitetura = "aarch64"; }, "1.4"},
        {"mesma versão", [](auto&) {}, "1.5.0"},
        {"versão menor", [](auto&) {}, "1.6"},
        {"versão ilegível", [](auto& m) { m.versao = "1.5-beta"; }, "1.4"},
        {"versão atual ilegível", [](auto&) {}, "dev"},
        {"pacote http", [](auto& m) { m.pacote = "http://cdn.exemplo.com.br/p.tar.xz"; }, "1.4"},
        {"pacote sem endereço válido", [](auto& m) { m.pacote = "https://cdn.exemplo.com.br/a b"; }, "1.4"},
        {"tamanho zero", [](auto& m) { m.tamanho = 0; }, "1.4"},
        {"tamanho acima do limite", [](auto& m) { m.tamanho = Atualizacao::tamanhoMaximo + 1; }, "1.4"},
    };
    for (const auto& c : casos) {
        // Each row edits its own copy; changing base would let one refusal hide the next.
        auto m = base;
        c.mudar(m);
        EXPECT_NE(Atualizacao::recusa(m, c.atual, "x86_64"), std::nullopt) << c.nome;
    }
}

}  // namespace
}  // namespace zentrivo

#include <gtest/gtest.h>

#include <string>

#include "Apoio/Filho.hpp"
#include "Apoio/PastaTemporaria.hpp"

namespace zentrivo::teste {
namespace {

SaidaDoFilho perguntar(const std::string& prompt, const std::map<std::string, std::string>& env) {
    return rodarFilho({ZENTRIVO_TRELVASK, prompt}, env);
}

const std::map<std::string, std::string> kAmbos = {{"ZTV_BITBUCKET_USUARIO", "ana"},
                                                   {"ZTV_BITBUCKET_SENHA", "s3nh@"}};

struct Caso {
    const char* nome;
    std::string prompt;
    const char* esperado;  // nullptr: refused
};

TEST(Trelvask, AnswersOnlyPromptsWhoseEveryUrlIsOnTheCloudHost) {
    const Caso casos[] = {
        {"user prompt", "Username for 'https://bitbucket.org': ", "ana\n"},
        {"password prompt with user info", "Password for 'https://ana@bitbucket.org': ", "s3nh@\n"},
        {"capitals", "USERNAME FOR 'HTTPS://BITBUCKET.ORG': ", "ana\n"},
        {"username colon form", "Username: https://bitbucket.org", "ana\n"},
        {"port 443", "Username for 'https://bitbucket.org:443': ", "ana\n"},
        {"trailing dot", "Username for 'https://bitbucket.org.': ", "ana\n"},
        {"subdomain", "Password for 'https://api.bitbucket.org': ", "s3nh@\n"},
        {"path after host", "Password for 'https://bitbucket.org/time/repo.git': ", "s3nh@\n"},
        {"carriage return does not end the url", "Password for 'https://bitbucket.org\r'", nullptr},
        {"lookalike prefix", "Username for 'https://xbitbucket.org': ", nullptr},
        {"lookalike suffix", "Username for 'https://bitbucket.org.evil.test': ", nullptr},
        {"other host", "Username for 'https://github.com': ", nullptr},
        {"colon alone", "Username for 'https://bitbucket.org:': ", nullptr},
        {"colon and letters", "Username for 'https://bitbucket.org:abc': ", nullptr},
        {"two dots", "Username for 'https://bitbucket.org..': ", nullptr},
        {"user info on another host", "Password for 'https://bitbucket.org@evil.test': ", nullptr},
        {"host only in the path", "Password for 'https://evil.test/@bitbucket.org': ", nullptr},
        {"host only in the query", "Password for 'https://evil.test?@bitbucket.org': ", nullptr},
        {"host only in the fragment", "Password for 'https://evil.test#@bitbucket.org': ", nullptr},
        {"second url foreign", "Password for 'https://bitbucket.org' 'https://evil.test': ", nullptr},
        {"second url accepted", "Password for 'https://bitbucket.org' 'https://api.bitbucket.org': ", "s3nh@\n"},
        {"no https", "Username: ", nullptr},
        {"plain http", "Username for 'http://bitbucket.org': ", nullptr},
        {"empty host", "Username for 'https://': ", nullptr},
        {"empty prompt", "", nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto r = perguntar(c.prompt, kAmbos);
        EXPECT_EQ(r.erro, "");
        if (c.esperado) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.saida, c.esperado);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.saida, "");
        }
    }
}

TEST(Trelvask, RefusesWhenTheChosenVariableIsUnsetOrEmpty) {
    const std::string senha = "Password for 'https://ana@bitbucket.org': ";
    const std::string usuario = "Username for 'https://bitbucket.org': ";
    for (const auto& env : {std::map<std::string, std::string>{{"ZTV_BITBUCKET_USUARIO", "ana"}},
                            std::map<std::string, std::string>{{"ZTV_BITBUCKET_USUARIO", "ana"}, {"ZTV_BITBUCKET_SENHA", ""}}}) {
        auto r = perguntar(senha, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.saida + r.erro, "");
    }
    auto r = perguntar(usuario, {{"ZTV_BITBUCKET_SENHA", "x"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.saida + r.erro, "");
}

TEST(Trelvask, NoArgumentIsRefusedSilently) {
    auto r = rodarFilho({ZENTRIVO_TRELVASK}, kAmbos);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.saida + r.erro, "");
}

TEST(Trelvask, PromptsUpTo4095BytesAreExaminedAndLongerOnesRefused) {
    const std::string base = "Password for 'https://bitbucket.org/";
    std::string p4095 = base + std::string(4095 - base.size() - 1, 'a') + "'";
    ASSERT_EQ(p4095.size(), 4095u);
    auto r = perguntar(p4095, kAmbos);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.saida, "s3nh@\n");

    std::string p4096 = p4095 + " ";
    r = perguntar(p4096, kAmbos);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.saida + r.erro, "");
}

TEST(Trelvask, RealGitObtainsTheCredentialOnlyForTheCloudHost) {
    PastaTemporaria home;
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", home.caminho().string()},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_ASKPASS", ZENTRIVO_TRELVASK},
        {"ZTV_BITBUCKET_USUARIO", "ana"},
        {"ZTV_BITBUCKET_SENHA", "s3nh@"},
    };
    auto r = rodarFilho({"/usr/bin/git", "-c", "credential.helper=", "credential", "fill"}, env,
                        "protocol=https\nhost=bitbucket.org\npath=time/repo.git\n\n");
    EXPECT_EQ(r.status, 0) << r.erro;
    EXPECT_NE(r.saida.find("username=ana\n"), std::string::npos) << r.saida;
    EXPECT_NE(r.saida.find("password=s3nh@\n"), std::string::npos) << r.saida;

    r = rodarFilho({"/usr/bin/git", "-c", "credential.helper=", "credential", "fill"}, env,
                   "protocol=https\nhost=evil.test\n\n");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.saida.find("ana"), std::string::npos);
    EXPECT_EQ(r.saida.find("s3nh@"), std::string::npos);
}

}  // namespace
}  // namespace zentrivo::teste

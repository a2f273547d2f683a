#include <gtest/gtest.h>

#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"
#include "Nucleo/Registros/Papel.hpp"

namespace zentrivo {
namespace {

TEST(Ferramenta, RawValuesNamesAndOrder) {
    std::vector<std::pair<std::string_view, std::string_view>> vistos;
    for (auto f : todasAsFerramentas) {
        vistos.emplace_back(rawValue(f), nome(f));
        EXPECT_EQ(ferramentaDe(rawValue(f)), f);
    }
    const std::vector<std::pair<std::string_view, std::string_view>> esperados{
        {"claude", "Claude Code"}, {"grok", "Grok Build"}, {"codex", "Codex"}};
    EXPECT_EQ(vistos, esperados);
    for (std::string_view texto : {"Claude", " claude", "claude ", "CODEX", "", "Claude Code"}) {
        EXPECT_EQ(ferramentaDe(texto), std::nullopt) << texto;
    }
}

TEST(Papel, RawValuesLabelsAndOrder) {
    struct Rotulos {
        std::string_view raw, etapa, agente;
        bool operator==(const Rotulos&) const = default;
    };
    std::vector<Rotulos> vistos;
    for (auto p : todosOsPapeis) {
        vistos.push_back({rawValue(p), etapa(p), agente(p)});
        EXPECT_EQ(papelDe(rawValue(p)), p);
    }
    const std::vector<Rotulos> esperados{
        {"analista", "Análise", "Analista"},
        {"dev", "Desenvolvimento", "Dev Geral"},
        {"ux", "Desenho da tela", "UX"},
        {"revisor", "Revisão e teste", "Revisor e Teste"},
        {"revisor-ux", "Revisão da tela", "Revisor e Teste (tela)"},
    };
    EXPECT_TRUE(vistos == esperados);
    for (std::string_view texto : {"revisorUX", "Revisor-ux", "revisor_ux", "Dev", ""}) {
        EXPECT_EQ(papelDe(texto), std::nullopt) << texto;
    }
}

TEST(AgentesConfig, SubscriptWritesOneToolAndNeverStoresANegative) {
    AgentesConfig config{.grok = 1, .claude = 2, .codex = 4};
    EXPECT_EQ(config[Ferramenta::grok], 1);
    EXPECT_EQ(config[Ferramenta::claude], 2);
    EXPECT_EQ(std::as_const(config)[Ferramenta::codex], 4);
    EXPECT_EQ(config.total(), 7);

    config[Ferramenta::grok] = 3;
    EXPECT_EQ(config, (AgentesConfig{.grok = 3, .claude = 2, .codex = 4}));
    config[Ferramenta::codex] = -2;
    EXPECT_EQ(config, (AgentesConfig{.grok = 3, .claude = 2, .codex = 0}));
    config[Ferramenta::claude] = 0;
    EXPECT_EQ(config.total(), 3);
}

}  // namespace
}  // namespace zentrivo

#include <gtest/gtest.h>

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Registros/AgentesConfig.hpp"
#include "Nucleo/Registros/Card.hpp"
#include "Nucleo/Registros/Evento.hpp"
#include "Nucleo/Registros/Execucao.hpp"

namespace zentrivo {
namespace {

using namespace std::chrono_literals;

const Instante inicio = std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + 12h + 26min + 53s;

AgenteEmExecucao emExecucao(Papel papel, Ferramenta ferramenta, std::optional<std::string> modelo = std::nullopt) {
    return {*Uuid::deTexto("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "ABC-7", papel, ferramenta, std::move(modelo), inicio};
}

TEST(Execucao, BuiltFromARunInProgress) {
    const auto e = Execucao::de(emExecucao(Papel::ux, Ferramenta::grok, "grok-4"), "estacao", inicio + 2250ms, 0.5);
    Execucao esperada;
    esperada.id = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    esperada.maquina = "estacao";
    esperada.chave = "ABC-7";
    esperada.etapa = "Desenho da tela";
    esperada.papel = "ux";
    esperada.agente = "UX";
    esperada.ferramenta = "Grok Build";
    esperada.modelo = "grok-4";
    esperada.inicio = inicio;
    esperada.termino = inicio + 2250ms;
    esperada.segundos = 2.3;
    esperada.custoUSD = 0.5;
    EXPECT_EQ(e, esperada);
    EXPECT_EQ(e.situacao, "concluida");
    EXPECT_EQ(e.origem, "zentrivo");
    EXPECT_EQ(Execucao::de(emExecucao(Papel::revisorUX, Ferramenta::claude), "m", inicio, std::nullopt).papel, "revisor-ux");
}

TEST(Execucao, SecondsAreTenthsRoundedHalfAwayFromZeroAndNeverNegative) {
    struct Caso {
        std::chrono::microseconds duracao;
        double segundos;
    };
    const Caso casos[] = {{2250ms, 2.3}, {2240ms, 2.2}, {2249999us, 2.2}, {50ms, 0.1}, {49ms, 0.0},
                          {0ms, 0.0},    {-5s, 0.0},    {-50ms, 0.0},    {36h, 129600.0}};
    for (const auto& c : casos) {
        const auto e = Execucao::de(emExecucao(Papel::dev, Ferramenta::codex), "m", inicio + c.duracao, std::nullopt);
        EXPECT_EQ(e.segundos, c.segundos) << c.duracao.count();
        EXPECT_FALSE(std::signbit(e.segundos)) << c.duracao.count();
    }
}

TEST(Card, OpenUnlessTheFoldedStatusIsFinal) {
    struct Caso {
        std::optional<std::string> status;
        std::optional<bool> aberto;
    };
    const Caso casos[] = {
        {std::nullopt, std::nullopt},   {" Concluído ", false},       {"DONE", false},
        {"Cancelado", false},           {"\tfeito\t", false},         {"\u00A0feito", false},
        {"conclui\u0301do", false},     {"feito\n", true},            {"Feito.", true},
        {"Em andamento", true},         {"", true},                   {"CONCLUÍDO", false},
    };
    for (const auto& c : casos) {
        Card card{.chave = "ABC-1", .status = c.status};
        EXPECT_EQ(card.aberto(), c.aberto) << c.status.value_or("<absent>");
    }
}

TEST(Card, KeyRuleBeforeAnyPathUse) {
    for (const char* chave : {"AB-1", "A-1", "A_B2-30", "Z-0", "APP-0012"}) EXPECT_TRUE(ehChaveDeCard(chave)) << chave;
    for (const char* chave : {"", "AB", "AB-", "-1", "ab-12", "aB-1", "_A-1", "1B-2", "AB-1x", "AB 1", "AB-1 ", "A-B-1",
                              "AB-1/../x", "AB-1) OR (key", "AB-1,AB-2", "\xC3\x81" "B-1", "AB-\xD9\xA1"}) {
        EXPECT_FALSE(ehChaveDeCard(chave)) << chave;
    }
}

TEST(Evento, BodiesCompareByteForByte) {
    const Evento a{.id = "execucoes:r1:0", .corpo = "{\"a\":1}", .criadoEm = inicio, .portal = "p"};
    Evento b = a;
    EXPECT_EQ(a, b);
    b.corpo[5] = '2';
    EXPECT_NE(a, b);
    EXPECT_EQ(Evento::rota, "/eventos");
}

TEST(AgentesConfig, JsonFormUsesTheToolKeys) {
    const AgentesConfig config{.grok = 2, .claude = 1, .codex = 0};
    EXPECT_EQ(Json::escrever(paraJson(config), Json::Barras::escapadas), R"({"claude":1,"codex":0,"grok":2})");
    EXPECT_EQ(agentesConfigDeJson(paraJson(config)), config);
    EXPECT_EQ(agentesConfigDeJson(Json::lerEstrito(R"({"grok":3,"claude":2.0,"codex":1,"outra":"x"})")),
              (AgentesConfig{.grok = 3, .claude = 2, .codex = 1}));
    for (const char* texto : {R"({"grok":3,"claude":2})", R"({"grok":3,"claude":"2","codex":1})",
                              R"({"grok":3,"claude":2.5,"codex":1})", R"([1,2,3])"}) {
        EXPECT_THROW(agentesConfigDeJson(Json::lerEstrito(texto)), Json::ErroDeJson) << texto;
    }
}

TEST(Ferramenta, JsonFormIsTheRawValue) {
    for (auto f : todasAsFerramentas) EXPECT_EQ(ferramentaDeJson(paraJson(f)), f);
    EXPECT_EQ(paraJson(Ferramenta::grok), nlohmann::json("grok"));
    for (const auto& j : {nlohmann::json("Grok"), nlohmann::json(1), nlohmann::json()}) {
        EXPECT_THROW(ferramentaDeJson(j), Json::ErroDeJson) << j;
    }
}

}  // namespace
}  // namespace zentrivo

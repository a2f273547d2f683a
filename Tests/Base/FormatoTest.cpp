#include <gtest/gtest.h>

#include "Nucleo/Base/Formato.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace zentrivo {
namespace {

using namespace std::chrono;

TEST(Formato, NumbersAreWrittenInBrazilianPortugueseWithHalvesAwayFromZero) {
    struct Caso {
        std::string obtido;
        std::string esperado;
    };
    const Caso casos[] = {
        {Formato::moeda(std::nullopt), "—"},
        {Formato::custo(std::nullopt), "não informado"},
        {Formato::moeda(12345.5), "US$ 12.345,50"},
        {Formato::custo(12345.5), "US$ 12.345,50"},
        {Formato::moeda(0.005), "US$ 0,01"},
        {Formato::moeda(1.005), "US$ 1,01"},  // shortest decimal form is the tie, not the binary value
        {Formato::moeda(0), "US$ 0,00"},
        {Formato::milhares(std::nullopt), "—"},
        {Formato::milhares(1234567), "1.234.567"},
        {Formato::milhares(1234), "1.234"},
        {Formato::milhares(999), "999"},
        {Formato::duracao(std::nullopt), "0 min"},
        {Formato::duracao(89), "1 min"},
        {Formato::duracao(90), "2 min"},
        {Formato::duracao(3599), "60 min"},
        {Formato::duracao(3600), "1 h"},
        {Formato::duracao(5400), "1,5 h"},
        {Formato::duracao(4444200), "1.234,5 h"},
        {Formato::horas(2), "2 h"},
        {Formato::horas(2.25), "2,3 h"},  // printf("%.1f") gives 2.2
        {Formato::horas(12.04), "12 h"},
        {Formato::horas(1234.5), "1.234,5 h"},
        {Formato::horas(-2.25), "-2,3 h"},
        {Formato::decimal(0.05, 0, 1), "0,1"},
        {Formato::plural(1, "agente", "agentes"), "1 agente"},
        {Formato::plural(0, "agente", "agentes"), "0 agentes"},
        {Formato::plural(2, "agente", "agentes"), "2 agentes"},
        {Formato::plural(-1, "agente", "agentes"), "-1 agentes"},
        {Formato::plural(12345, "card", "cards"), "12345 cards"},  // counts are not grouped
    };
    for (const auto& c : casos) EXPECT_EQ(c.obtido, c.esperado);
}

TEST(Formato, ElapsedTimeRoundsSecondsThenMinutesThenHours) {
    const Instante agora{sys_days{2026y / 12 / 14} + 12h};
    struct Caso {
        microseconds antes;
        std::string esperado;
    };
    const Caso casos[] = {
        {-30s, "0 s"},
        {0s, "0 s"},
        {microseconds{59'400'000}, "59 s"},
        {microseconds{59'500'000}, "1 min"},  // 60 s after rounding
        {5369s, "89 min"},
        {5370s, "2 h"},  // 89.5 min -> 90 min -> 1.5 h -> 2 h
        {8970s, "3 h"},  // 149.5 min -> 150 min -> 2.5 h -> 3 h; once-rounded hours would say 2
        {hours{24 * 400}, "9600 h"},  // no larger unit
    };
    for (const auto& c : casos) EXPECT_EQ(Formato::ha(agora - c.antes, agora), c.esperado) << c.antes.count();
}

TEST(Formato, ClockTimeIsTakenInTheGivenZoneWhateverTheMachinesZone) {
    auto saoPaulo = *Fuso::deIdentificador("America/Sao_Paulo");
    auto toquio = *Fuso::deIdentificador("Asia/Tokyo");
    const Instante momento{sys_days{2026y / 12 / 14} + 12h + 5min + 59s};  // 09:05:59 in São Paulo
    EXPECT_EQ(Formato::hora(momento, saoPaulo), "09:05");
    EXPECT_EQ(Formato::hora(momento, toquio), "21:05");
    EXPECT_EQ(Formato::hora(momento, Fuso::utc()), "12:05");
    EXPECT_EQ(Formato::hora(Instante{sys_days{1969y / 12 / 31} + 23h + 59min}, Fuso::utc()), "23:59");
}

TEST(Formato, DayTakesTheDateAtTheStartOfAnyText) {
    struct Caso {
        std::string texto;
        bool ano;
        std::string esperado;
    };
    const Caso casos[] = {
        {"2026-12-14", false, "14/12"},
        {"2026-12-14", true, "14/12/2026"},
        {"2026-12-14T10:30:00Z", false, "14/12"},
        {"2026-12-14T10:30:00Z", true, "14/12/2026"},
        {"", false, ""},
        {"", true, ""},
        {"sem hifen nenhum aqui", false, "sem hifen "},
        {"--12--14", true, "14/12"},
        {"2026-12", false, "12/2026"},
        {"çãé-ôü", true, "ôü/çãé"},
    };
    for (const auto& c : casos) EXPECT_EQ(Formato::dia(c.texto, c.ano), c.esperado) << c.texto;
}

}  // namespace
}  // namespace zentrivo

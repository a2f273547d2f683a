#include <gtest/gtest.h>

#include "Nucleo/Agentes/LimiteAtingido.hpp"

namespace zentrivo::agentes {
namespace {

using namespace std::chrono;

Instante utc(year_month_day data, hours h, minutes m = minutes{0}) { return Instante{sys_days{data} + h + m}; }

Fuso fuso(const char* id) { return *Fuso::deIdentificador(id); }

struct Caso {
    const char* nome;
    std::string texto;
    Instante agora;
    const char* fuso;
    bool limite;
    std::optional<Instante> retomada;
};

TEST(DetectarLimite, ToolWordingsAndResetTimes) {
    const Caso casos[] = {
        // São Paulo is UTC-3 all year.
        {"zone in parentheses, later today", "You've hit your usage limit · resets 3pm (America/Sao_Paulo)",
         utc(2025y / 6 / 10, 13h), "UTC", true, utc(2025y / 6 / 10, 18h, 2min)},
        {"zone in parentheses, already past", "You've hit your usage limit · resets 3pm (America/Sao_Paulo)",
         utc(2025y / 6 / 10, 19h), "UTC", true, utc(2025y / 6 / 11, 18h, 2min)},
        {"minutes, no zone", "usage limit reached, resets at 10:30 am", utc(2025y / 6 / 10, 9h), "UTC", true,
         utc(2025y / 6 / 10, 10h, 32min)},
        {"12am is midnight", "Rate limit hit. Resets 12am", utc(2025y / 6 / 10, 9h), "UTC", true,
         utc(2025y / 6 / 11, 0h, 2min)},
        {"12pm is noon", "rate limit: resets 12pm", utc(2025y / 6 / 10, 9h), "UTC", true, utc(2025y / 6 / 10, 12h, 2min)},
        {"hour 15 with pm", "rate limit: resets 15pm", utc(2025y / 6 / 10, 9h), "UTC", true, utc(2025y / 6 / 10, 15h, 2min)},
        {"capitals", "RATE LIMIT. RESETS AT 3PM", utc(2025y / 6 / 10, 9h), "UTC", true, utc(2025y / 6 / 10, 15h, 2min)},
        // 2025-06-09 is a Monday.
        {"weekday read on a Wednesday", "Weekly usage limit reached · resets Mon 9am", utc(2025y / 6 / 11, 10h), "UTC", true,
         utc(2025y / 6 / 16, 9h, 2min)},
        {"weekday read on that day, later", "Weekly usage limit reached · resets Monday 9am", utc(2025y / 6 / 9, 10h), "UTC",
         true, utc(2025y / 6 / 16, 9h, 2min)},
        {"weekday read on that day, earlier", "Weekly usage limit reached · resets Mon 9am", utc(2025y / 6 / 9, 8h), "UTC",
         true, utc(2025y / 6 / 9, 9h, 2min)},
        {"weekday read on a Sunday", "usage limit · resets Sat 11pm", utc(2025y / 6 / 15, 10h), "UTC", true,
         utc(2025y / 6 / 21, 23h, 2min)},
        {"month and day more than a week ahead is capped", "usage limit · resets Jan 5 at 3pm", utc(2025y / 12 / 20, 10h),
         "UTC", true, utc(2025y / 12 / 27, 10h)},
        {"month and day in the next year", "usage limit · resets Jan. 2 at 9am", utc(2025y / 12 / 31, 10h), "UTC", true,
         utc(2026y / 1 / 2, 9h, 2min)},
        {"month and day today", "usage limit · resets December 31, 11pm", utc(2025y / 12 / 31, 10h), "UTC", true,
         utc(2025y / 12 / 31, 23h, 2min)},
        {"impossible date", "usage limit · resets Feb 30 at 3pm", utc(2025y / 2 / 1, 10h), "UTC", true, std::nullopt},
        {"leap day that rolls into a common year", "usage limit · resets Feb 29 at 1am", utc(2024y / 2 / 29, 10h), "UTC",
         true, std::nullopt},
        {"no reset phrase", "usage limit reached", utc(2025y / 6 / 10, 9h), "UTC", true, std::nullopt},
        {"resets followed by a colon", "usage limit. resets: 3pm", utc(2025y / 6 / 10, 9h), "UTC", true, std::nullopt},
        {"minutes past 59", "usage limit. resets 3:75pm", utc(2025y / 6 / 10, 9h), "UTC", true, std::nullopt},
        {"digits of another script", "usage limit. resets ٣pm", utc(2025y / 6 / 10, 9h), "UTC", true, std::nullopt},
        {"utc in lower case", "usage limit · resets 3pm (utc)", utc(2025y / 6 / 10, 9h), "America/Sao_Paulo", true,
         utc(2025y / 6 / 10, 15h, 2min)},
        {"GMT", "usage limit · resets 3pm (GMT)", utc(2025y / 6 / 10, 9h), "America/Sao_Paulo", true,
         utc(2025y / 6 / 10, 15h, 2min)},
        {"zone too far after the time", "usage limit · resets 3pm, see the dashboard for the details (UTC)",
         utc(2025y / 6 / 10, 9h), "America/Sao_Paulo", true, utc(2025y / 6 / 10, 18h, 2min)},
        {"zone with a hyphen", "usage limit · resets 3pm (America/Port-au-Prince)", utc(2025y / 6 / 10, 9h),
         "America/Sao_Paulo", true, utc(2025y / 6 / 10, 18h, 2min)},
        {"zone with digits", "usage limit · resets 3pm (Etc/GMT+5)", utc(2025y / 6 / 10, 9h), "America/Sao_Paulo", true,
         utc(2025y / 6 / 10, 18h, 2min)},
        {"unknown zone", "usage limit · resets 3pm (Nowhere/Atlantis)", utc(2025y / 6 / 10, 9h), "America/Sao_Paulo", true,
         utc(2025y / 6 / 10, 18h, 2min)},
        // New York moves its clocks forward on 2025-03-09: the next day at 3pm is 19:00 UTC, not 20:00.
        {"day added across a clock change", "usage limit · resets 3pm", utc(2025y / 3 / 9, 2h), "America/New_York", true,
         utc(2025y / 3 / 9, 19h, 2min)},
        {"quota inside a longer word", "429: quotas exhausted for this key", utc(2025y / 6 / 10, 9h), "UTC", true,
         std::nullopt},
        {"too many requests", "HTTP 429 Too Many Requests", utc(2025y / 6 / 10, 9h), "UTC", true, std::nullopt},
        {"out of extra usage", "You're out of extra usage · resets 4am", utc(2025y / 6 / 10, 9h), "UTC", true,
         utc(2025y / 6 / 11, 4h, 2min)},
        {"hit your weekly limit", "You've hit your weekly Opus limit", utc(2025y / 6 / 10, 9h), "UTC", true, std::nullopt},
        {"hit your ... limit across a line", "You've hit your\nlimit", utc(2025y / 6 / 10, 9h), "UTC", false, std::nullopt},
        {"no limit at all", "error: file not found (resets 3pm)", utc(2025y / 6 / 10, 9h), "UTC", false, std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        auto achado = detectarLimite(c.texto, c.agora, fuso(c.fuso));
        ASSERT_EQ(achado.has_value(), c.limite);
        if (achado) {
            EXPECT_EQ(achado->retomada, c.retomada);
        }
    }
}

TEST(LimiteAtingido, TextIsTheDescriptionAlone) {
    LimiteAtingido limite(Ferramenta::codex, std::nullopt, "usage limit reached");
    EXPECT_STREQ(limite.what(), "usage limit reached");
    EXPECT_EQ(limite.ferramenta, Ferramenta::codex);
}

}  // namespace
}  // namespace zentrivo::agentes

#include <gtest/gtest.h>

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Base/Iso8601.hpp"

#include <thread>
#include <vector>

namespace zentrivo {
namespace {

using namespace std::chrono;

Instante utc(int a, unsigned m, unsigned d, int h, int mi, int s, int us = 0) {
    return Instante{sys_days{year{a} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s} + microseconds{us}};
}

Fuso zona(const char* id) {
    auto f = Fuso::deIdentificador(id);
    EXPECT_TRUE(f) << id;
    return f ? *f : Fuso::utc();
}

TEST(Fuso, LooksZonesUpByIdentifierAndRefusesUnknownOnes) {
    EXPECT_EQ(zona("America/Sao_Paulo").identificador(), "America/Sao_Paulo");
    EXPECT_EQ(Fuso::utc().identificador(), "UTC");
    for (const char* id : {"", "Nowhere/Nothing", "Etc/Unknown", "america/sao paulo"})
        EXPECT_FALSE(Fuso::deIdentificador(id)) << id;
}

TEST(Fuso, LocalZoneIsTheMachinesZone) {
    // The test programs run with TZ=America/Sao_Paulo.
    EXPECT_EQ(Fuso::local().identificador(), "America/Sao_Paulo");
    EXPECT_EQ(&Fuso::local(), &Fuso::local());
}

// The history style around daylight-saving changes: the offset is taken per instant.
TEST(Iso8601, WritesTheOffsetOfEachInstant) {
    struct Caso {
        const char* zona;
        Instante instante;
        const char* texto;
    } casos[] = {
        {"America/Sao_Paulo", utc(2025, 3, 14, 12, 26, 53), "2025-03-14T09:26:53-03:00"},
        {"America/Sao_Paulo", utc(2019, 1, 15, 12, 0, 0), "2019-01-15T10:00:00-02:00"},
        // Brazil's last summer time: began 2018-11-04 00:00 (-03 -> -02), ended 2019-02-17 00:00.
        {"America/Sao_Paulo", utc(2018, 11, 4, 2, 59, 59), "2018-11-03T23:59:59-03:00"},
        {"America/Sao_Paulo", utc(2018, 11, 4, 3, 0, 0), "2018-11-04T01:00:00-02:00"},
        {"America/Sao_Paulo", utc(2019, 2, 17, 1, 59, 59), "2019-02-16T23:59:59-02:00"},
        {"America/Sao_Paulo", utc(2019, 2, 17, 2, 0, 0), "2019-02-16T23:00:00-03:00"},
        {"America/New_York", utc(2025, 3, 9, 6, 59, 59), "2025-03-09T01:59:59-05:00"},
        {"America/New_York", utc(2025, 3, 9, 7, 0, 0), "2025-03-09T03:00:00-04:00"},
        {"America/New_York", utc(2025, 11, 2, 5, 59, 59), "2025-11-02T01:59:59-04:00"},
        {"America/New_York", utc(2025, 11, 2, 6, 0, 0), "2025-11-02T01:00:00-05:00"},
        {"UTC", utc(2025, 3, 14, 12, 26, 53), "2025-03-14T12:26:53Z"},
        {"Europe/London", utc(2025, 1, 15, 12, 0, 0), "2025-01-15T12:00:00Z"},
        {"Asia/Kolkata", utc(2025, 3, 14, 12, 26, 53), "2025-03-14T17:56:53+05:30"},
        {"America/St_Johns", utc(2025, 1, 15, 12, 0, 0), "2025-01-15T08:30:00-03:30"},
        // Seconds are floored: 23:59:59.9 stays on its day.
        {"UTC", utc(2025, 3, 14, 23, 59, 59, 900000), "2025-03-14T23:59:59Z"},
        {"America/Sao_Paulo", utc(2025, 3, 15, 2, 59, 59, 999999), "2025-03-14T23:59:59-03:00"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Iso8601::textoLocal(c.instante, zona(c.zona)), c.texto) << c.zona;
        EXPECT_EQ(Iso8601::ler(c.texto), floor<seconds>(c.instante)) << c.texto;
    }
}

TEST(Fuso, WallClockTimeToInstantAcrossDaylightSavingChanges) {
    auto local = [](int a, unsigned m, unsigned d, int h, int mi, int s, int us = 0) {
        return local_time<microseconds>{local_days{year{a} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
                                        microseconds{us}};
    };
    struct Caso {
        const char* zona;
        local_time<microseconds> hora;
        Instante instante;
    } casos[] = {
        {"America/Sao_Paulo", local(2025, 3, 14, 9, 26, 53, 250000), utc(2025, 3, 14, 12, 26, 53, 250000)},
        {"America/Sao_Paulo", local(2019, 1, 15, 10, 0, 0), utc(2019, 1, 15, 12, 0, 0)},
        {"America/Sao_Paulo", local(2018, 11, 4, 0, 30, 0), utc(2018, 11, 4, 3, 30, 0)},    // skipped: read at -03
        {"America/Sao_Paulo", local(2019, 2, 16, 23, 30, 0), utc(2019, 2, 17, 2, 30, 0)},   // repeated: the later
        {"America/New_York", local(2025, 3, 9, 2, 30, 0), utc(2025, 3, 9, 7, 30, 0)},       // skipped: 03:30 EDT
        {"America/New_York", local(2025, 3, 9, 3, 0, 0), utc(2025, 3, 9, 7, 0, 0)},
        {"America/New_York", local(2025, 11, 2, 1, 30, 0), utc(2025, 11, 2, 6, 30, 0)},     // repeated: EST
        {"America/New_York", local(2025, 11, 2, 0, 59, 59), utc(2025, 11, 2, 4, 59, 59)},
        {"UTC", local(1, 1, 1, 0, 0, 0), utc(1, 1, 1, 0, 0, 0)},
        {"Asia/Kolkata", local(2025, 3, 14, 17, 56, 53), utc(2025, 3, 14, 12, 26, 53)},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(zona(c.zona).instanteDe(c.hora), c.instante) << c.zona << " " << Iso8601::textoUtc(c.instante);
    }
    // Adding days on the wall clock keeps the time of day across a change.
    const Fuso novaYork = zona("America/New_York");
    auto antes = novaYork.horaLocal(utc(2025, 3, 8, 15, 0, 0));  // 10:00 EST
    EXPECT_EQ(Iso8601::textoLocal(novaYork.instanteDe(antes + days{1}), novaYork), "2025-03-09T10:00:00-04:00");
}

TEST(Iso8601, DefaultZoneIsTheLocalOne) {
    EXPECT_EQ(Iso8601::textoLocal(utc(2025, 3, 14, 12, 26, 53)), "2025-03-14T09:26:53-03:00");
}

TEST(Iso8601, UtcTextHasWholeSeconds) {
    EXPECT_EQ(Iso8601::textoUtc(utc(2025, 3, 14, 23, 59, 59, 999999)), "2025-03-14T23:59:59Z");
    EXPECT_EQ(Iso8601::textoUtc(utc(1969, 12, 31, 23, 59, 59, 500000)), "1969-12-31T23:59:59Z");
}

TEST(Iso8601, ReadsBothStylesAndRefusesEverythingElse) {
    const Instante exemplo = utc(2025, 3, 14, 12, 26, 53);
    struct Caso {
        const char* texto;
        std::optional<Instante> esperado;
    } casos[] = {
        {"2025-03-14T09:26:53-03:00", exemplo},
        {"2025-03-14T12:26:53.000+0000", exemplo},
        {"2025-03-14T12:26:53Z", exemplo},
        {"2025-03-14T09:26:53-0300", exemplo},
        {"2025-03-14T17:56:53+05:30", exemplo},
        {"2025-03-14T09:26:53.5-03:00", exemplo + milliseconds{500}},
        {"2025-03-14T12:26:53.1234567Z", exemplo + microseconds{123456}},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
        {"", std::nullopt},
        {"2025-03-14", std::nullopt},
        {"2025-03-14T09:26:53", std::nullopt},
        {"2025-13-14T09:26:53Z", std::nullopt},
        {"2025-02-29T09:26:53Z", std::nullopt},
        {"2025-03-14T24:00:00Z", std::nullopt},
        {"2025-03-14T09:60:00Z", std::nullopt},
        {"2025-03-14T09:26:60Z", std::nullopt},
        {"2025-03-14 09:26:53Z", std::nullopt},
        {"2025-03-14T09:26:53.Z", std::nullopt},
        {"2025-03-14T09:26:53+03", std::nullopt},
        {"2025-03-14T09:26:53+3:00", std::nullopt},
        {"2025-03-14T09:26:53+24:00", std::nullopt},
        {"2025-03-14T09:26:53Z ", std::nullopt},
        {"+025-03-14T09:26:53Z", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(Iso8601::ler(c.texto), c.esperado) << '"' << c.texto << '"';
}

TEST(Dia, IsTheCivilDateInTheZone) {
    const Instante madrugadaUtc = utc(2025, 3, 14, 2, 0, 0);
    EXPECT_EQ(dia(madrugadaUtc, zona("America/Sao_Paulo")), "2025-03-13");
    EXPECT_EQ(dia(madrugadaUtc, Fuso::utc()), "2025-03-14");
    EXPECT_EQ(dia(utc(2025, 3, 14, 23, 59, 59, 900000), Fuso::utc()), "2025-03-14");
    EXPECT_EQ(dia(utc(2025, 3, 14, 10, 30, 0), zona("Pacific/Kiritimati")), "2025-03-15");
    EXPECT_EQ(dia(utc(2025, 3, 14, 10, 30, 0), zona("Pacific/Pago_Pago")), "2025-03-13");
    EXPECT_EQ(dia(utc(987, 6, 5, 12, 0, 0), Fuso::utc()), "0987-06-05");
}

TEST(Instante, DistantPastAndUnixSeconds) {
    EXPECT_EQ(passadoDistante.time_since_epoch(), seconds{-62135769600});
    EXPECT_EQ(instanteDeSegundosUnix(1741955213.25), utc(2025, 3, 14, 12, 26, 53, 250000));
    EXPECT_DOUBLE_EQ(segundosUnix(utc(1970, 1, 1, 0, 0, 2, 250000)), 2.25);
}

TEST(Fuso, OneZoneServesManyThreads) {
    const Fuso novaYork = zona("America/New_York");
    std::vector<std::thread> threads;
    std::vector<int> certos(8, 0);
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([t, &certos, &novaYork] {
            for (int i = 0; i < 300; ++i)
                if (Iso8601::textoLocal(utc(2025, 3, 9, 7, 0, 0), novaYork) == "2025-03-09T03:00:00-04:00" &&
                    Iso8601::textoLocal(utc(2025, 3, 9, 6, 59, 59), novaYork) == "2025-03-09T01:59:59-05:00" &&
                    dia(utc(2025, 3, 14, 2, 0, 0), Fuso::local()) == "2025-03-13")
                    ++certos[t];
        });
    }
    for (auto& th : threads) th.join();
    for (int c : certos) EXPECT_EQ(c, 300);
}

}  // namespace
}  // namespace zentrivo

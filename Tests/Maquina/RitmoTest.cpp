#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Maquina/Ritmo.hpp"

#include "Apoio/RelogioDeTeste.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;

// A beat whose steps write to one log; the clock's waits are logged too and, at the `ultima`
// wait, the beat is asked to stop from inside that wait.
struct Bancada {
    std::shared_ptr<teste::RelogioDeTeste> relogio = std::make_shared<teste::RelogioDeTeste>();
    std::mutex mutex;
    std::vector<std::string> eventos;
    std::vector<std::int64_t> intervalos;  // answered in turn, the last one repeated
    int tiques = 0;
    int esperas = 0;  // here, not in the hook: the clock calls a copy of its hook
    bool falharNoPrimeiroTique = false;
    std::promise<void> parou;
    std::unique_ptr<Ritmo> ritmo;

    void anotar(std::string e) {
        std::lock_guard trava(mutex);
        eventos.push_back(std::move(e));
    }

    explicit Bancada(std::vector<std::int64_t> respostas, int ultima) : intervalos(std::move(respostas)) {
        ritmo = std::make_unique<Ritmo>(
            relogio, Ritmo::Passos{
                         .tique =
                             [this] {
                                 anotar("tique");
                                 if (falharNoPrimeiroTique && ++tiques == 1) throw Erro("o Portal não respondeu");
                             },
                         .ler =
                             [this] {
                                 anotar("ler");
                                 return LeituraDaMaquina{.motivo = "sem projeto"};
                             },
                         .intervaloMin =
                             [this] {
                                 anotar("intervalo");
                                 std::int64_t m = intervalos.front();
                                 if (intervalos.size() > 1) intervalos.erase(intervalos.begin());
                                 return m;
                             },
                         .relatar = [this](LeituraDaMaquina l) { anotar("relatar " + l.motivo.value_or("-")); },
                     });
        relogio->aoEsperar([this, ultima](std::chrono::milliseconds d) {
            anotar("esperar " + std::to_string(d.count() / 1000));
            if (++esperas == ultima) {
                ritmo->parar();
                parou.set_value();
            }
        });
    }

    std::vector<std::string> rodar() {
        auto fim = parou.get_future();
        ritmo->iniciar();
        ritmo->iniciar();  // a second start adds no beat
        EXPECT_EQ(fim.wait_for(20s), std::future_status::ready);
        ritmo->encerrar();
        EXPECT_FALSE(ritmo->rodando());
        std::lock_guard trava(mutex);
        return eventos;
    }
};

TEST(Ritmo, TicksReportsThenWaitsTheIntervalAskedAfterEachBeat) {
    // The interval changes from 5 to 2 minutes during the first wait: the second wait uses it.
    Bancada b({5, 2}, 2);
    const std::vector<std::string> esperados{"tique", "ler", "relatar sem projeto", "intervalo", "esperar 300",
                                             "tique", "ler", "relatar sem projeto", "intervalo", "esperar 120"};
    // The stop during the second wait ends the beat: no third tick.
    EXPECT_EQ(b.rodar(), esperados);
}

TEST(Ritmo, AFailingStepIsLoggedAndTheBeatGoesOn) {
    Bancada b({0}, 2);
    b.falharNoPrimeiroTique = true;
    auto eventos = b.rodar();
    ASSERT_EQ(eventos.size(), 10u);
    EXPECT_EQ(eventos[1], "ler");         // the reading still follows the failed tick
    EXPECT_EQ(eventos[4], "esperar 60");  // an interval below one minute waits one minute
    EXPECT_EQ(eventos[5], "tique");
}

TEST(Ritmo, WaitsAtLeastAMinuteAndNeverOverflows) {
    struct Caso {
        std::int64_t minutos, segundos;
    };
    constexpr auto maximo = std::numeric_limits<std::int64_t>::max();
    const Caso casos[] = {{-3, 60}, {0, 60}, {1, 60}, {1440, 86'400}, {maximo / 60, maximo / 60 * 60}, {maximo, maximo}};
    for (const auto& c : casos) EXPECT_EQ(Ritmo::segundosDaEspera(c.minutos), c.segundos) << c.minutos;
}

}  // namespace
}  // namespace zentrivo

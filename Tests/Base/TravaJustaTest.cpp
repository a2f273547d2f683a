#include <gtest/gtest.h>

#include "Nucleo/Base/TravaJusta.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentrivo {
namespace {

// Waits (yielding, never sleeping) until `n` threads hold or wait for the lock; fails the test
// at the deadline instead of hanging.
bool filaChega(TravaJusta& trava, std::uint64_t n) {
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (trava.naFila() != n) {
        if (std::chrono::steady_clock::now() > prazo) return false;
        std::this_thread::yield();
    }
    return true;
}

// The holder that comes straight back queues behind those already waiting: they are served in
// the order they asked.
TEST(TravaJusta, ServesInArrivalOrderAndTheHolderComingBackWaitsItsTurn) {
    TravaJusta trava;
    std::mutex mutexDaOrdem;
    std::vector<std::string> ordem;
    auto anotar = [&](const std::string& quem) {
        std::lock_guard t(mutexDaOrdem);
        ordem.push_back(quem);
    };

    trava.lock();
    std::vector<std::thread> outros;
    for (const char* quem : {"a", "b", "c"}) {
        outros.emplace_back([&, quem] {
            std::lock_guard vez(trava);
            anotar(quem);
        });
        ASSERT_TRUE(filaChega(trava, outros.size() + 1)) << quem;
    }
    trava.unlock();
    {
        std::lock_guard vez(trava);
        anotar("dono");
    }
    for (auto& t : outros) t.join();
    EXPECT_EQ(ordem, (std::vector<std::string>{"a", "b", "c", "dono"}));
    EXPECT_EQ(trava.naFila(), 0u);
}

TEST(TravaJusta, TryLockTakesOnlyAFreeLock) {
    TravaJusta trava;
    ASSERT_TRUE(trava.try_lock());
    std::thread outro([&] { EXPECT_FALSE(trava.try_lock()); });
    outro.join();
    trava.unlock();
    EXPECT_TRUE(trava.try_lock());
    trava.unlock();
}

}  // namespace
}  // namespace zentrivo

#include "Nucleo/Base/Trabalhadores.hpp"

#include "Apoio/Fios.hpp"
#include "Apoio/Portao.hpp"
#include "Nucleo/Base/Registro.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace zentrivo {
namespace {

using teste::Portao;

TEST(Trabalhadores, AtMostTheLimitRunAtOnceTheRestWaitTheirTurnInOrder) {
    for (const std::size_t limite : {1u, 2u}) {
        SCOPED_TRACE(limite);
        Trabalhadores pool(limite, "teste");
        Portao portao;
        std::mutex m;
        std::vector<int> ordem;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(pool.por([&, i](std::stop_token parar) {
                {
                    std::lock_guard t(m);
                    ordem.push_back(i);
                }
                portao.passar(parar);
            }));
        }
        ASSERT_TRUE(portao.chegaram(static_cast<int>(limite)));
        EXPECT_EQ(pool.fios(), limite);
        EXPECT_EQ(portao.chegadas(), static_cast<int>(limite));
        portao.abrir();
        ASSERT_TRUE(portao.chegaram(5));
        EXPECT_EQ(pool.fios(), limite);
        // One worker takes them in the order they came.
        std::lock_guard t(m);
        if (limite == 1) {
            EXPECT_EQ(ordem, (std::vector<int>{0, 1, 2, 3, 4}));
        }
    }
}

TEST(Trabalhadores, TeardownDropsTheQueueStopsTheRunningAndRefusesMore) {
    Registro::Captura captura;
    auto pool = std::make_unique<Trabalhadores>(1, "teste");
    Portao portao;
    std::atomic<int> rodaram{0};
    ASSERT_TRUE(pool->por([](std::stop_token) { throw std::runtime_error("quebrou"); }));
    ASSERT_TRUE(pool->por([&](std::stop_token parar) {
        ++rodaram;
        EXPECT_FALSE(portao.passar(parar));  // ended by the stop, the gate stays shut
    }));
    auto largado = std::make_shared<int>(0);
    std::weak_ptr<int> fraco = largado;
    ASSERT_TRUE(pool->por([&, largado = std::move(largado)](std::stop_token) { ++rodaram; }));
    ASSERT_TRUE(portao.chegaram(1));

    pool->encerrar();
    EXPECT_EQ(rodaram, 1);
    EXPECT_TRUE(fraco.expired());  // the queued job was dropped, not run
    EXPECT_EQ(pool->fios(), 0u);
    EXPECT_FALSE(pool->por([&](std::stop_token) { ++rodaram; }));
    pool->encerrar();
    EXPECT_EQ(rodaram, 1);
    EXPECT_TRUE(captura.contem("trabalho de teste terminou com falha"));
}

TEST(Trabalhadores, APoolMadeToEmptyItsQueueRunsTheQueuedJobsAtTeardown) {
    auto pool = std::make_unique<Trabalhadores>(1, "teste", Trabalhadores::Fila::esvaziar);
    Portao portao;
    std::atomic<int> rodaram{0};
    ASSERT_TRUE(pool->por([&](std::stop_token parar) {
        portao.passar(parar);
        ++rodaram;
    }));
    ASSERT_TRUE(pool->por([&](std::stop_token parar) {
        EXPECT_TRUE(parar.stop_requested());  // it runs during teardown
        ++rodaram;
    }));
    ASSERT_TRUE(portao.chegaram(1));
    pool.reset();
    EXPECT_EQ(rodaram, 2);
}

TEST(Trabalhadores, AJobThatEndsThePoolIsNeverJoinedByItselfAndLeavesNoThread) {
    const auto antes = teste::fiosDoProcesso();
    auto pool = std::make_unique<Trabalhadores>(3, "teste");
    Portao portao;
    std::atomic<bool> soltou{false};
    std::atomic<bool> outraParou{false};
    ASSERT_TRUE(pool->por([&](std::stop_token) {
        portao.passar();
        pool.reset();  // the pool's owner ends on the pool's own worker
        soltou = true;
    }));
    ASSERT_TRUE(pool->por([&](std::stop_token parar) {
        portao.passar();
        // Waited for by the teardown, which asks it to stop; this gate never opens.
        Portao fechado;
        fechado.passar(parar);
        outraParou = parar.stop_requested();
    }));
    ASSERT_TRUE(portao.chegaram(2));
    portao.abrir();
    ASSERT_TRUE(teste::esperarAte([&] { return soltou.load(); }));
    EXPECT_TRUE(outraParou);
    EXPECT_TRUE(teste::fiosAte(antes));
}

}  // namespace
}  // namespace zentrivo

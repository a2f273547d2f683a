#include "Visual/Modelos/Ponte.hpp"

#include "Apoio/Portao.hpp"
#include "Nucleo/Base/Erro.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace zentrivo::visual {
namespace {

using namespace std::chrono_literals;

bool ate(const std::function<bool()>& condicao) { return QTest::qWaitFor(condicao, 20'000); }

TEST(Ponte, ContinuationRunsOnTheGuiThreadWithTheValueOrTheErrorsSentence) {
    Ponte ponte(std::make_unique<PoolDeTrabalho>(2));
    QObject contexto;
    std::optional<Resultado<int>> valor, erro, estranho;
    std::optional<Resultado<Nada>> vazio;
    std::atomic<bool> foraDaGui{false};
    QThread* gui = QThread::currentThread();
    std::vector<QThread*> ondeContinuou;

    ponte.emSegundoPlano(
        &contexto,
        [&](std::stop_token) {
            foraDaGui = QThread::currentThread() != gui;
            return 42;
        },
        [&](Resultado<int> r) {
            ondeContinuou.push_back(QThread::currentThread());
            valor = std::move(r);
        });
    ponte.emSegundoPlano(
        &contexto, []() -> int { throw Erro("o Portal não respondeu."); }, [&](Resultado<int> r) { erro = std::move(r); });
    ponte.emSegundoPlano(
        &contexto, []() -> int { throw 7; }, [&](Resultado<int> r) { estranho = std::move(r); });
    ponte.emSegundoPlano(
        &contexto, [] {},
        [&](Resultado<Nada> r) {
            ondeContinuou.push_back(QThread::currentThread());
            vazio = std::move(r);
        });
    ASSERT_TRUE(ate([&] { return valor && erro && estranho && vazio; }));
    EXPECT_TRUE(foraDaGui);
    EXPECT_EQ(ondeContinuou, (std::vector<QThread*>{gui, gui}));
    ASSERT_TRUE(valor->ok());
    EXPECT_EQ(**valor, 42);
    ASSERT_FALSE(erro->ok());
    EXPECT_EQ(erro->erro(), "o Portal não respondeu.");
    EXPECT_EQ(estranho->erro(), "falha desconhecida");
    EXPECT_TRUE(vazio->ok());
}

TEST(Ponte, NothingRunsForAContextDestroyedWhileItsCallWasHeld) {
    Ponte ponte(std::make_unique<PoolDeTrabalho>(1));
    zentrivo::teste::Portao portao;
    auto contexto = std::make_unique<QObject>();
    QObject vivo;
    int chamadas = 0;
    bool terminou = false;
    ponte.emSegundoPlano(
        contexto.get(), [&](std::stop_token parar) { return portao.passar(parar); }, [&](Resultado<bool>) { ++chamadas; });
    auto depois = ponte.postador<int>(contexto.get(), std::function<void(int)>([&](int) { ++chamadas; }));
    ASSERT_TRUE(portao.chegaram(1));
    contexto.reset();  // one worker: the held call's result is posted before the next call's
    portao.abrir();
    std::thread outro([&] { depois(1); });  // a core thread's callback
    outro.join();
    ponte.emSegundoPlano(
        &vivo, [] { return 0; }, [&](Resultado<int>) { terminou = true; });
    ASSERT_TRUE(ate([&] { return terminou; }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(chamadas, 0);
}

TEST(Ponte, CoreThreadsPostToTheGuiThreadAndNothingAfterTheBridgeIsGone) {
    auto ponte = std::make_unique<Ponte>(std::make_unique<PoolDeTrabalho>(1));
    QObject contexto;
    std::vector<int> recebidos;
    QThread* gui = QThread::currentThread();
    bool naGui = true;
    auto postar = ponte->postador<int>(&contexto, std::function<void(int)>([&](int n) {
        naGui = naGui && QThread::currentThread() == gui;
        recebidos.push_back(n);
    }));
    std::thread outro([&] {
        for (int i = 0; i < 3; ++i) postar(i);
    });
    outro.join();
    ASSERT_TRUE(ate([&] { return recebidos.size() == 3; }));
    EXPECT_EQ(recebidos, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(naGui);
    ponte.reset();
    std::thread tarde([&] { postar(9); });
    tarde.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(recebidos.size(), 3u);
}

TEST(Ponte, EndingStopsRunningWorkDropsQueuedWorkAndRefusesNewWork) {
    Ponte ponte(std::make_unique<PoolDeTrabalho>(1));
    QObject contexto;
    zentrivo::teste::Portao portao;
    std::atomic<int> rodaram{0};
    std::optional<Resultado<bool>> parada;
    ponte.emSegundoPlano(
        &contexto, [&](std::stop_token parar) { return portao.passar(parar); },
        [&](Resultado<bool> r) { parada = std::move(r); });
    ponte.emSegundoPlano(
        &contexto, [&] { ++rodaram; }, [](Resultado<Nada>) {});  // queued behind it
    ASSERT_TRUE(portao.chegaram(1));
    EXPECT_TRUE(ponte.encerrar(20s));  // the held call sees the stop and ends
    ponte.emSegundoPlano(
        &contexto, [&] { ++rodaram; }, [](Resultado<Nada>) {});
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(parada);
    EXPECT_FALSE(**parada);  // the gate was never opened: the stop let it go
    EXPECT_EQ(rodaram, 0);
}

}  // namespace
}  // namespace zentrivo::visual

#include <gtest/gtest.h>

#include "Apoio/RelogioDeTeste.hpp"
#include "Nucleo/Atualizacao/Delegado.hpp"

#include <deque>

namespace zentrivo {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// The timer the test fires by hand.
struct TemporizadorFalso final : Temporizador {
    std::vector<milliseconds>* armados;
    std::function<void()>* armado;

    void armar(milliseconds espera, std::function<void()> aoDisparar) override {
        armados->push_back(espera);
        *armado = std::move(aoDisparar);
    }
    void cancelar() override { *armado = nullptr; }
};

struct AtualizadorFalso final : Atualizador {
    int verificacoes = 0;
    void verificarEmSegundoPlano() override { ++verificacoes; }
};

// A delegate on a test clock, a hand-fired timer and a busy check the test answers.
struct Bancada {
    std::shared_ptr<teste::RelogioDeTeste> relogio = std::make_shared<teste::RelogioDeTeste>();
    std::vector<milliseconds> armados;
    std::function<void()> armado;
    std::deque<std::function<void(bool)>> perguntas;  // busy checks waiting for their answer
    std::shared_ptr<AtualizadorFalso> atualizador = std::make_shared<AtualizadorFalso>();
    int instalacoes = 0;
    int mudancas = 0;
    bool pendenteFoiVisto = false;
    std::unique_ptr<Delegado> d;

    explicit Bancada(bool comAtualizador = true) {
        auto t = std::make_unique<TemporizadorFalso>();
        t->armados = &armados;
        t->armado = &armado;
        d = std::make_unique<Delegado>(relogio, std::move(t), comAtualizador ? atualizador : nullptr,
                                       [this](std::function<void(bool)> r) { perguntas.push_back(std::move(r)); });
        d->aoMudarPendente([this] {
            ++mudancas;
            if (d->pendente()) pendenteFoiVisto = true;
        });
    }
    Instante agora() const { return relogio->agora(); }
    void oferecer(std::string versao, bool critico = false) {
        EXPECT_TRUE(d->vaiInstalarAoSair({.critico = critico, .versaoDeExibicao = std::move(versao)}, [this] { ++instalacoes; }));
    }
    // Moves the clock and fires the armed timer.
    void disparar(milliseconds depois) {
        relogio->avancar(depois);
        ASSERT_TRUE(armado) << "no timer armed";
        auto f = std::move(armado);
        armado = nullptr;
        f();
    }
    void responder(bool ocupada) {
        ASSERT_FALSE(perguntas.empty()) << "no busy check asked";
        auto r = std::move(perguntas.front());
        perguntas.pop_front();
        r(ocupada);
    }
};

TEST(Delegado, ACriticalUpdateInstallsAtOnceAndIsNeverPending) {
    Bancada b;
    b.oferecer("2.0", true);
    EXPECT_EQ(b.instalacoes, 1);
    EXPECT_FALSE(b.d->pendente());
    EXPECT_FALSE(b.pendenteFoiVisto);
    EXPECT_FALSE(b.armado);
}

TEST(Delegado, ANormalUpdateIsDueAfterTheNoticeAndWaitsWhileAgentsRun) {
    Bancada b;
    const Instante inicio = b.agora();
    b.oferecer("1.5");
    ASSERT_TRUE(b.d->pendente());
    EXPECT_EQ(*b.d->pendente(), (Pendente{"1.5", inicio + 600s}));
    EXPECT_EQ(b.mudancas, 1);

    // Armed in steps of at most a minute; the wall clock decides when it is due.
    for (int i = 0; i < 9; ++i) b.disparar(60s);
    EXPECT_TRUE(b.perguntas.empty());
    b.disparar(60s);
    ASSERT_EQ(b.perguntas.size(), 1u);
    EXPECT_EQ(b.armados, std::vector<milliseconds>(10, 60s));

    b.responder(true);  // agents running: another 600 s
    EXPECT_EQ(b.d->pendente()->quando, b.agora() + 600s);
    EXPECT_EQ(b.instalacoes, 0);
    b.disparar(600s);  // a suspend: one step saw the whole notice go by
    b.responder(true);
    b.disparar(600s);
    b.responder(false);
    EXPECT_EQ(b.instalacoes, 1);
    EXPECT_FALSE(b.d->pendente());
    EXPECT_FALSE(b.armado);
}

TEST(Delegado, PostponingADayKeepsTheVersionAndTheBusyRuleStillApplies) {
    Bancada b;
    b.oferecer("1.5");
    b.relogio->avancar(100s);
    b.d->adiar();
    EXPECT_EQ(*b.d->pendente(), (Pendente{"1.5", b.agora() + 86400s}));
    EXPECT_EQ(b.armados.back(), 60s);
    b.disparar(86400s);
    b.responder(true);
    EXPECT_EQ(b.d->pendente()->quando, b.agora() + 600s);
    EXPECT_EQ(b.instalacoes, 0);
}

TEST(Delegado, ASecondOfferReplacesTheVersionTheActionAndRestartsTheNotice) {
    Bancada b;
    b.oferecer("1.5");
    b.relogio->avancar(500s);
    int segunda = 0;
    b.d->vaiInstalarAoSair({.critico = false, .versaoDeExibicao = "1.6"}, [&] { ++segunda; });
    EXPECT_EQ(*b.d->pendente(), (Pendente{"1.6", b.agora() + 600s}));
    b.d->instalarAgora();
    EXPECT_EQ(segunda, 1);
    EXPECT_EQ(b.instalacoes, 0);
}

TEST(Delegado, ADecisionTakenWhileTheBusyCheckRunsWinsOverItsLateAnswer) {
    for (const bool instalarNoMeio : {false, true}) {
        Bancada b;
        b.oferecer("1.5");
        b.disparar(600s);
        ASSERT_EQ(b.perguntas.size(), 1u);
        if (instalarNoMeio) {
            b.d->instalarAgora();
        } else {
            b.d->adiar();
        }
        const auto depois = b.d->pendente();
        const int instalacoes = b.instalacoes;
        b.responder(false);  // idle, but too late: nothing more happens
        EXPECT_EQ(b.d->pendente(), depois);
        EXPECT_EQ(b.instalacoes, instalacoes);
        EXPECT_EQ(b.instalacoes, instalarNoMeio ? 1 : 0);
    }
}

TEST(Delegado, AfterASuspendPastTheDueTimeTheNextStepIsDue) {
    Bancada b;
    b.oferecer("1.5");
    b.disparar(3h);  // the timer stood still while the computer slept
    ASSERT_EQ(b.perguntas.size(), 1u);
    b.responder(true);
    EXPECT_EQ(b.d->pendente()->quando, b.agora() + 600s);
    EXPECT_EQ(b.armados.back(), 60s);
}

TEST(Delegado, TimerStepsAreBoundedBetweenOneSecondAndOneMinute) {
    Bancada b;
    b.oferecer("1.5");
    b.disparar(599'700ms);  // 300 ms left
    EXPECT_EQ(b.armados.back(), 1s);
    b.disparar(1s);
    EXPECT_EQ(b.perguntas.size(), 1u);
}

TEST(Delegado, UpdateNowInstallsWhatIsPendingWithoutTheBusyCheckElseChecks) {
    Bancada b;
    b.d->atualizar();
    EXPECT_EQ(b.atualizador->verificacoes, 1);
    EXPECT_EQ(b.instalacoes, 0);
    b.oferecer("1.5");
    b.d->atualizar();
    EXPECT_EQ(b.instalacoes, 1);
    EXPECT_TRUE(b.perguntas.empty());
    EXPECT_EQ(b.atualizador->verificacoes, 1);
    EXPECT_FALSE(b.armado);
    // The action stays kept: "Instalar agora" runs it again.
    b.d->instalarAgora();
    EXPECT_EQ(b.instalacoes, 2);

    Bancada semAtualizador(false);
    semAtualizador.d->atualizar();
    semAtualizador.d->adiar();
    EXPECT_FALSE(semAtualizador.d->temAtualizador());
    EXPECT_EQ(semAtualizador.mudancas, 0);
}

TEST(Delegado, WithoutABusyCheckAndAfterTheDelegateIsGone) {
    Bancada b;
    b.d->definirOcupada({});
    b.oferecer("1.5");
    b.disparar(600s);
    EXPECT_EQ(b.instalacoes, 1) << "no machine: not busy";

    Bancada c;
    c.oferecer("1.5");
    c.disparar(600s);
    ASSERT_EQ(c.perguntas.size(), 1u);
    c.d.reset();
    c.responder(false);  // a late answer reaches nothing
    EXPECT_EQ(c.instalacoes, 0);
}

}  // namespace
}  // namespace zentrivo

#include "Bancada.hpp"

#include "Visual/Modelos/EstadoDaAtualizacao.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace zentrivo::visual {
namespace {

class TemporizadorParado final : public Temporizador {
public:
    void armar(std::chrono::milliseconds, std::function<void()>) override {}
    void cancelar() override {}
};

class AtualizadorContado final : public Atualizador {
public:
    void verificarEmSegundoPlano() override { ++verificacoes; }
    int verificacoes = 0;
};

TEST(AtualizacaoDoDelegado, ReadsAndDrivesTheDelegatesScheduleAndSignalsEachChange) {
    auto atualizador = std::make_shared<AtualizadorContado>();
    Delegado delegado(std::make_shared<zentrivo::teste::RelogioParado>(), std::make_unique<TemporizadorParado>(), atualizador);
    int instalacoes = 0;
    {
        AtualizacaoDoDelegado estado(delegado);
        QSignalSpy mudou(&estado, &EstadoDaAtualizacao::mudou);
        EXPECT_TRUE(estado.temAtualizador());
        estado.atualizar();
        EXPECT_EQ(atualizador->verificacoes, 1);

        delegado.vaiInstalarAoSair({.critico = false, .versaoDeExibicao = "1.5.0"}, [&] { ++instalacoes; });
        ASSERT_TRUE(estado.pendente());
        EXPECT_EQ(estado.pendente()->versao, "1.5.0");
        EXPECT_EQ(mudou.count(), 1);
        Instante antes = estado.pendente()->quando;
        estado.adiar();
        EXPECT_EQ(estado.pendente()->quando - antes, std::chrono::seconds(86400 - 600));
        estado.instalarAgora();
        EXPECT_FALSE(estado.pendente());
        EXPECT_EQ(instalacoes, 1);
        EXPECT_EQ(mudou.count(), 3);
    }
    // Gone, it no longer observes the delegate.
    delegado.vaiInstalarAoSair({.critico = false, .versaoDeExibicao = "1.6.0"}, [] {});
    EXPECT_TRUE(delegado.pendente());
}

}  // namespace
}  // namespace zentrivo::visual

#include "Visual/Modelos/PedidoDeJanela.hpp"

#include <gtest/gtest.h>

namespace zentrivo::visual {
namespace {

TEST(PedidoDeJanela, IsSetBeforeItIsSignalledAndServedOnce) {
    PedidoDeJanela pedido;
    EXPECT_FALSE(pedido.atender());  // a stray signal finds nothing to serve
    std::vector<bool> vistos;
    QObject::connect(&pedido, &PedidoDeJanela::pedido, [&] { vistos.push_back(pedido.pendente()); });
    pedido.pedir();
    pedido.pedir();
    EXPECT_EQ(vistos, (std::vector<bool>{true, true}));
    // Not a counter: two requests open the window once.
    EXPECT_TRUE(pedido.atender());
    EXPECT_FALSE(pedido.atender());
    EXPECT_EQ(PedidoDeJanela::aviso, "abrir-janela-nativa");
}

}  // namespace
}  // namespace zentrivo::visual

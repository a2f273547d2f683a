/*
 * Checks how an address reaches the browser opener and when a cancel callback fires. One test uses
 * recording lambdas, the other lets the process opener run a small script that writes down its
 * arguments.
 */
#include "Nucleo/Portal/Navegador.hpp"

#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Plataforma/Processo.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace zentrivo {
namespace {

using teste::PastaTemporaria;

TEST(Navegador, CancelCallbackRunsAtMostOnceAndNotAfterClosing) {
    std::vector<std::string> abertos;
    int voltas = 0, cancelamentos = 0;
    NavegadorDoSistema navegador([&](const std::string& e) { abertos.push_back(e); }, [&] { ++voltas; });

    navegador.abrir("https://portal/1", [&] { ++cancelamentos; });
    navegador.cancelar();
    navegador.cancelar();
    EXPECT_EQ(cancelamentos, 1);

    // The weights 10 and 100 tell which callback ran. A final 1 means that neither the replaced
    // request nor the closed one reported a cancel.
    navegador.abrir("https://portal/2", [&] { cancelamentos += 10; });
    navegador.abrir("https://portal/3", [&] { cancelamentos += 100; });
    navegador.fechar();
    navegador.cancelar();
    EXPECT_EQ(cancelamentos, 1);
    EXPECT_EQ(voltas, 1);
    EXPECT_EQ(abertos, (std::vector<std::string>{"https://portal/1", "https://portal/2", "https://portal/3"}));
}

// The system opener runs the program with the address as its one argument.
TEST(Navegador, SystemOpenerPassesTheAddressAsOneArgument) {
    PastaTemporaria pasta;
    const auto saida = pasta / "argumentos";
    const auto programa = pasta.escrever("abrir", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$SAIDA\"\n");
    ::chmod(programa.c_str(), 0700);
    const std::string endereco = "https://portal.exemplo.com/aplicativo/autorizar?a=1&b=x%20y;echo oi";
    {
        auto abrir = NavegadorDoSistema::xdgOpen({{"SAIDA", saida.string()}, {"PATH", "/usr/bin:/bin"}}, programa);
        abrir(endereco);
    }  // the last copy joins the opener's thread
    // The leading 1 is the argument count: the `?`, `&`, `;` and space went through without a
    // shell splitting them.
    EXPECT_EQ(PastaTemporaria::ler(saida), "1|" + endereco + "|");

    // Building an opener for a missing program succeeds; the error comes only when it is called.
    auto semPrograma = NavegadorDoSistema::xdgOpen({}, pasta / "nao-existe");
    EXPECT_THROW(semPrograma(endereco), ErroDoProcesso);
}

}  // namespace
}  // namespace zentrivo

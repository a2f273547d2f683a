#pragma once

// The offscreen Qt application of a benchmark that builds widgets, with the application's fonts
// registered. ZENTRIVO_SHARE_DIR names the build tree's data folder.

#include "Visual/Desenho/Fonte.hpp"

#include <QApplication>

#include <cstdlib>
#include <string>

namespace zentrivo::bancada {

// Made at the first call and never destroyed: tearing Qt down among the exit handlers crashes.
inline QApplication& qtDaBancada() {
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_FONT_DPI", "96", 1);
        static int argc = 1;
        static char nome[] = "bancada";
        static char* argv[] = {nome, nullptr};
        auto* a = new QApplication(argc, argv);
        visual::Fonte::registrar(std::string(ZENTRIVO_SHARE_DIR) + "/Recursos/Fontes");
        return a;
    }();
    return *app;
}

}  // namespace zentrivo::bancada

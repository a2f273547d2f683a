// Writes the application's icons for the hicolor theme from the one drawing of the mark:
//   gerar_icones <share folder>
// gives <share>/icons/hicolor/{scalable,<N>x<N>}/apps/<id>.{svg,png} (the status-bar item's
// symbolic icon ships with the user interface library).
#include "Nucleo/Plataforma/ItemDeLogin.hpp"
#include "Visual/Componentes/Orbita.hpp"

#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace zentrivo;

namespace {

// Creates the missing folders above the file and replaces whatever the file held. The result is
// the stream's state, so a file that did not open gives false, while a folder that cannot be
// created throws instead.
bool gravar(const fs::path& arquivo, const std::string& conteudo) {
    fs::create_directories(arquivo.parent_path());
    std::ofstream saida(arquivo, std::ios::binary | std::ios::trunc);
    saida << conteudo;
    return static_cast<bool>(saida);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: gerar_icones <pasta share>\n");
        return 2;
    }
    // Has to come before QGuiApplication, which picks its platform while it is built; "offscreen"
    // lets the drawing run on a machine with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path hicolor = fs::path(argv[1]) / "icons" / "hicolor";
    const std::string id(ItemDeLogin::identificador);
    bool ok = gravar(hicolor / "scalable" / "apps" / (id + ".svg"), visual::Marca::icone());
    for (const int tamanho : {16, 24, 32, 48, 64, 128, 256}) {
        const auto lado = std::to_string(tamanho);
        // For 16 the path is hicolor/16x16/apps/<id>.png.
        const fs::path arquivo = hicolor / (lado + "x" + lado) / "apps" / (id + ".png");
        fs::create_directories(arquivo.parent_path());
        const QImage imagem = visual::Orbita::imagem(visual::Orbita::Estilo::icone, tamanho, 1.0, visual::Aparencia::clara);
        // The first failure sticks: later sizes are still drawn, but `ok &&` skips their save and
        // the exit code becomes 1.
        ok = ok && imagem.save(QString::fromStdString(arquivo.string()), "PNG");
    }
    if (!ok) std::fprintf(stderr, "gerar_icones: não foi possível gravar em %s\n", hicolor.c_str());
    return ok ? 0 : 1;
}

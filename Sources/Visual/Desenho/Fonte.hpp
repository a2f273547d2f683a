#pragma once

#include <QFont>

#include <filesystem>
#include <string>
#include <vector>

namespace zentrivo::visual {

// The Geist faces every text is set in. The font files ship with the program in
// "share/velquora-zentrivo/Recursos/Fontes" and are registered for the process at start-up.
namespace Fonte {

// The message start-up stops with when the font folder is missing.
inline constexpr const char* semRecursos = "unable to find bundle named Zentrivo_Visual";

// The font folder of the install tree (and of the build tree, which has its shape), found from
// the running program: "<prefix>/bin/x" gives "<prefix>/share/velquora-zentrivo/Recursos/Fontes".
std::filesystem::path pastaDaInstalacao();

// Registers with Qt, for this process only, every file of `pasta` whose extension is exactly
// ".ttf" or ".woff2" (in name order; a file already registered is not registered again, one
// Qt refuses is passed over) and gives the PostScript names of their faces. Throws Erro with
// `semRecursos` when `pasta` is not a folder. Any thread, once the QGuiApplication exists.
std::vector<std::string> registrar(const std::filesystem::path& pasta);

// Reads the system's font configuration (fontconfig's), most of what the first registration
// costs, so that a spare thread can take it while the QGuiApplication is made. Any thread, at
// any time; a failure is left for the registration to meet.
void prepararConfiguracao() noexcept;

// The PostScript name the proportional face of a weight stands for: "Geist-Medium" for 500,
// "Geist-SemiBold" for 600, "Geist-Regular" for every other weight.
std::string nomeSans(int peso);
// "GeistMono-Medium" from 500 up, "GeistMono-Regular" below.
std::string nomeMono(int peso);

// The proportional face at `tamanho` points (one point is one logical pixel).
QFont sans(double tamanho, int peso);
// The monospaced face.
QFont mono(double tamanho, int peso);

}  // namespace Fonte

}  // namespace zentrivo::visual

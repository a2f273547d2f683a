/*
 * Checks that the font files register under their face names, that the builders yield the face and
 * pixel size asked for, and that a character missing from the faces is still drawn. Expected
 * results are read back through QFontInfo, which reports the font Qt really matched and not the
 * one requested. Registration works on a folder, so its rules are tried on a temporary one with a
 * mix of good and bad files.
 */
#include "ApoioVisual.hpp"

#include "Apoio/PastaTemporaria.hpp"
#include "Nucleo/Base/Erro.hpp"
#include "Visual/Desenho/Fonte.hpp"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <filesystem>

namespace zentrivo::visual {
namespace {

namespace fs = std::filesystem;

TEST(Fonte, TheShippedFolderHoldsTheFiveFaces) {
    std::vector<std::string> nomes = Fonte::registrar(teste::pastaDasFontes());
    // Sorted first, so the order in which the files are registered does not matter.
    std::sort(nomes.begin(), nomes.end());
    EXPECT_EQ(nomes, (std::vector<std::string>{"Geist-Medium", "Geist-Regular", "Geist-SemiBold", "GeistMono-Medium",
                                               "GeistMono-Regular"}));
}

TEST(Fonte, BuildersAskForTheFaceOfTheirWeight) {
    struct Caso {
        QFont fonte;
        std::string nome;
        const char* familia;
        const char* estilo;
    };
    // The odd weights show where the choice falls: sans 700 goes back to Regular and not to
    // SemiBold, while mono turns from Regular to Medium between 499 and 500 and has nothing
    // heavier.
    const Caso casos[] = {
        {Fonte::sans(13.5, 400), Fonte::nomeSans(400), "Geist", "Regular"},
        {Fonte::sans(13.5, 500), Fonte::nomeSans(500), "Geist", "Medium"},
        {Fonte::sans(13.5, 600), Fonte::nomeSans(600), "Geist", "SemiBold"},
        {Fonte::sans(13.5, 700), Fonte::nomeSans(700), "Geist", "Regular"},
        {Fonte::mono(12, 499), Fonte::nomeMono(499), "Geist Mono", "Regular"},
        {Fonte::mono(12, 500), Fonte::nomeMono(500), "Geist Mono", "Medium"},
        {Fonte::mono(12, 600), Fonte::nomeMono(600), "Geist Mono", "Medium"},
    };
    for (const auto& c : casos) {
        QFontInfo info(c.fonte);
        EXPECT_EQ(info.family().toStdString(), c.familia) << c.nome;
        EXPECT_EQ(info.styleName().toStdString(), c.estilo) << c.nome;
        EXPECT_EQ(c.nome, std::string(c.familia == std::string("Geist") ? "Geist-" : "GeistMono-") + c.estilo);
    }
    // A point of the design is a logical pixel. Qt's font matching takes whole pixel sizes, so
    // the half sizes are drawn at the nearest whole one (halves up).
    for (double tamanho : {12.0, 12.5, 13.5, 26.0}) {
        // For example 12.5 is matched at 13 pixels and 13.5 at 14.
        EXPECT_EQ(QFontInfo(Fonte::sans(tamanho, 400)).pixelSize(), qRound(tamanho)) << tamanho;
        EXPECT_EQ(QFontInfo(Fonte::mono(tamanho, 400)).pixelSize(), qRound(tamanho)) << tamanho;
    }
}

TEST(Fonte, RegistersOnlyFilesWrittenTtfOrWoff2AndStopsWithoutTheFolder) {
    zentrivo::teste::PastaTemporaria pasta;
    const fs::path origem = fs::path(teste::pastaDasFontes());
    fs::copy_file(origem / "GeistMono-Regular.ttf", pasta / "a.ttf");
    fs::copy_file(origem / "Geist-Medium.ttf", pasta / "b.TTF");
    fs::copy_file(origem / "Geist-SemiBold.ttf", pasta / "c.otf");
    // The extension is accepted but the content is not a font, so the file is passed over without
    // an error. b.TTF drops out because of its capitals and c.otf because of its type, which
    // leaves only a.ttf, listed by its face name and not by its file name.
    pasta.escrever("d.woff2", "not a font");
    EXPECT_EQ(Fonte::registrar(pasta.caminho()), std::vector<std::string>{"GeistMono-Regular"});
    // A second registration of the same files passes over them quietly.
    EXPECT_EQ(Fonte::registrar(pasta.caminho()), std::vector<std::string>{"GeistMono-Regular"});

    try {
        Fonte::registrar(pasta / "nenhuma");
        FAIL() << "a missing folder must stop start-up";
    } catch (const Erro& e) {
        EXPECT_EQ(e.description(), "unable to find bundle named Zentrivo_Visual");
    }
}

// Geist has no check mark: Qt draws it from a system face (DejaVu Sans here).
TEST(Fonte, AGlyphTheFacesLackIsDrawnFromAFallbackFace) {
    QFont fonte = Fonte::sans(14, 400);
    QFontMetricsF medidas(fonte);
    EXPECT_FALSE(QRawFont::fromFont(fonte).supportsCharacter(QChar(0x2713)));
    QImage imagem(40, 40, QImage::Format_ARGB32);
    imagem.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter p(&imagem);
        p.setFont(fonte);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, 40, 40), Qt::AlignCenter, QString::fromUtf8("✓"));
    }
    int escuros = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) escuros += qGray(imagem.pixel(x, y)) < 128;
    EXPECT_GT(escuros, 10) << "the check mark was not drawn";
    // Dark pixels could also come from a placeholder box, so the metrics, which take fallback
    // faces into account, must find the character too.
    EXPECT_TRUE(medidas.inFontUcs4(0x2713));
}

}  // namespace
}  // namespace zentrivo::visual

/*
 * Checks the drawn mark in its styles, the signature built around it and the SVG text of the icon.
 * The drawing tests render an image and read single pixels at points given on a 32-unit grid,
 * which the helpers turn into pixel positions, so one set of coordinates serves different image
 * sizes. Transparent spots are tested by alpha alone, drawn ones by their full colour. Some images
 * are also compared whole with stored references.
 */
#include "ApoioVisual.hpp"

#include "Visual/Componentes/Orbita.hpp"

#include <gtest/gtest.h>

#include <QAccessible>

#include <cmath>

namespace zentrivo::visual {
namespace {

using teste::pixel;
using teste::rgb;

// A point of the 32-unit grid in an image of `lado` pixels.
QPoint grade(double x, double y, int lado) {
    // At 256 pixels one unit is 8 pixels, so 6.4 becomes 51.2 and is cut to pixel 51.
    return {static_cast<int>(std::floor(x * lado / 32)), static_cast<int>(std::floor(y * lado / 32))};
}

// Takes the scale from the width alone, so it fits square images only.
unsigned em(const QImage& imagem, double x, double y) {
    QPoint p = grade(x, y, imagem.width());
    return pixel(imagem, p.x(), p.y());
}

// The ring's point at an angle (degrees clockwise from the positive x axis on screen).
std::pair<double, double> anel(double graus) {
    // On the grid the centre is (16, 16) and the ring's radius 9.6: 90° gives (16, 25.6), the
    // lowest point, and 330° about (24.31, 11.2).
    double r = graus * M_PI / 180;
    return {16 + 9.6 * std::cos(r), 16 + 9.6 * std::sin(r)};
}

TEST(Orbita, MarkHasItsGapAtTheUpperRightAndFollowsTheAppearance) {
    for (Aparencia aparencia : {Aparencia::clara, Aparencia::escura}) {
        QImage imagem = Orbita::imagem(Orbita::Estilo::marca, 256, 1, aparencia);
        ASSERT_EQ(imagem.size(), QSize(256, 256));
        unsigned traco = aparencia == Aparencia::clara ? 0xFF14181E : 0xFFF4F6F8;
        unsigned centro = aparencia == Aparencia::clara ? 0xFF0B5F73 : 0xFF8FD0DE;
        // Chosen to stay clear of the gap between 312° and 348°.
        for (double graus : {0.0, 90.0, 180.0, 300.0}) {
            auto [x, y] = anel(graus);
            EXPECT_EQ(em(imagem, x, y), traco) << graus;
        }
        auto [gx, gy] = anel(330);  // the middle of the gap, 312° to 348°
        EXPECT_EQ(qAlpha(em(imagem, gx, gy)), 0);
        EXPECT_EQ(em(imagem, 16, 16), centro);
        EXPECT_EQ(em(imagem, 16, 6.4), traco);                 // satellite at 270°
        EXPECT_EQ(em(imagem, 24.313843876330612, 20.8), traco);  // at 30°
        EXPECT_EQ(em(imagem, 16, 10.8), traco);                // spoke towards 270°
        EXPECT_EQ(qAlpha(em(imagem, 16, 2)), 0);               // outside the ring
    }
    // At 64 points the ring has radius 19.2 and a 3.5 stroke.
    QImage grande = Orbita::imagem(Orbita::Estilo::marca, 64, 1, Aparencia::clara);
    // One unit is 2 pixels here. The stroke reaches from 19.2 - 1.75 = 17.45 to 19.2 + 1.75 =
    // 20.95 pixels from the centre, so 16 and 22 fall outside it and 19 inside.
    EXPECT_EQ(qAlpha(pixel(grande, 32, 32 + 19 - 3)), 0);
    EXPECT_EQ(pixel(grande, 32, 32 + 19), 0xFF14181Eu);
    EXPECT_EQ(qAlpha(pixel(grande, 32, 32 + 19 + 3)), 0);
}

TEST(Orbita, FilledStylePunchesTheMarkOutOfTheSquare) {
    for (Aparencia aparencia : {Aparencia::clara, Aparencia::escura}) {
        // The expected colour is the same in both passes: this style does not follow the
        // appearance.
        QImage imagem = Orbita::imagem(Orbita::Estilo::preenchida, 256, 1, aparencia);
        auto [x, y] = anel(90);
        EXPECT_EQ(qAlpha(em(imagem, x, y)), 0);                       // ring
        EXPECT_EQ(qAlpha(em(imagem, 16, 16)), 0);                     // centre
        EXPECT_EQ(qAlpha(em(imagem, 7.686156123669388, 20.8)), 0);    // satellite at 150°
        auto [gx, gy] = anel(330);
        EXPECT_EQ(em(imagem, gx, gy), 0xFF14181Eu);                   // the gap stays filled
        EXPECT_EQ(em(imagem, 16, 2.5), 0xFF14181Eu);                  // above the top satellite
        EXPECT_EQ(qAlpha(em(imagem, 3, 3)), 0);                       // outside the rounded corner
    }
    // Drawn over a background, the background shows through the mark.
    QWidget fundo;
    fundo.setAutoFillBackground(true);
    QPalette p = fundo.palette();
    p.setColor(QPalette::Window, QColor(0xFF, 0x00, 0x00));
    fundo.setPalette(p);
    // The parent owns the widget and deletes it.
    new Orbita(Orbita::Estilo::preenchida, 64, &fundo);
    fundo.resize(64, 64);
    QImage composta = fundo.grab().toImage();
    EXPECT_EQ(composta.pixel(32, 32) & 0xFFFFFF, 0xFF0000u);
    // 5 pixels down is 2.5 units, still above the top satellite, so the square's own colour shows.
    // The mask drops the alpha byte that grab() adds.
    EXPECT_EQ(composta.pixel(32, 5) & 0xFFFFFF, 0x14181Eu);
    EXPECT_EQ(composta.pixel(1, 1) & 0xFFFFFF, 0xFF0000u);

    QImage bandeja = Orbita::imagemDaBandeja();
    EXPECT_EQ(bandeja.size(), QSize(36, 36));
    EXPECT_EQ(qAlpha(em(bandeja, 16, 16)), 0);
}

TEST(Orbita, IconLooksTheSameInBothAppearances) {
    QImage clara = Orbita::imagem(Orbita::Estilo::icone, 256, 1, Aparencia::clara);
    QImage escura = Orbita::imagem(Orbita::Estilo::icone, 256, 1, Aparencia::escura);
    // Compares size and pixels of the whole image, so one differing pixel is enough to fail.
    EXPECT_EQ(clara, escura);
    EXPECT_EQ(em(clara, 16, 16), 0xFF8FD0DEu);
    // 9.6 * 0.64375 = 6.18, so the point is (16, 9.82).
    EXPECT_EQ(em(clara, 16, 16 - 9.6 * 0.64375), 0xFFF4F6F8u);  // the ring, scaled about the centre
    EXPECT_EQ(em(clara, 4, 16), 0xFF14181Eu);
    EXPECT_EQ(qAlpha(em(clara, 2, 2)), 0);
    teste::compararComReferencia(clara, "orbita-icone");
    teste::compararComReferencia(Orbita::imagem(Orbita::Estilo::marca, 128, 1, Aparencia::clara), "orbita-marca");
}

TEST(Orbita, SignatureIsOneAccessibleElement) {
    Assinatura so(std::nullopt, 32);
    EXPECT_EQ(so.accessibleName(), "Velquora");
    Assinatura comProduto(QString("Zentrivo"), 32);
    EXPECT_EQ(comProduto.accessibleName(), "Velquora, Zentrivo");
    EXPECT_EQ(teste::textos(comProduto), (QStringList{"Velquora", "Zentrivo"}));
    Orbita* marca = comProduto.findChild<Orbita*>();
    ASSERT_NE(marca, nullptr);
    EXPECT_EQ(marca->size(), QSize(32, 32));
    // The mark is hidden from assistive tools, so a screen reader gets the signature's name once
    // and not the drawing as a further element.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(marca)->state().invisible);
    teste::compararComReferencia(teste::renderizar(comProduto), "assinatura");
}

TEST(Marca, IconIsTheExactSvgText) {
    // Compared character by character, so a change in attribute order or rounding fails too.
    // Satellite positions are written with two decimals: 24.3138 becomes 24.31.
    EXPECT_EQ(Marca::icone(),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1024 1024\">"
              "<rect x=\"100\" y=\"100\" width=\"824\" height=\"824\" rx=\"185\" fill=\"#0B5F73\"/>"
              "<g transform=\"translate(512 512) scale(20.6) translate(-16 -16)\">"
              "<g fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"1.75\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
              "<path d=\"M25.39 14A9.6 9.6 0 1 1 22.42 8.87\"/>"
              "<path d=\"M16 12.34L16 9.24M19.17 17.83L21.86 19.38M12.83 17.83L10.14 19.38\"/></g>"
              "<circle cx=\"16\" cy=\"6.4\" r=\"2.05\" fill=\"#FFFFFF\"/>"
              "<circle cx=\"24.31\" cy=\"20.8\" r=\"2.05\" fill=\"#FFFFFF\"/>"
              "<circle cx=\"7.69\" cy=\"20.8\" r=\"2.05\" fill=\"#FFFFFF\"/>"
              "<circle cx=\"16\" cy=\"16\" r=\"2.7\" fill=\"#8FD0DE\"/></g></svg>");
}

TEST(Marca, ImageIsReadFromTheSvgText) {
    auto imagem = Marca::imagem(Marca::icone());
    ASSERT_TRUE(imagem);
    EXPECT_EQ(imagem->size(), QSize(1024, 1024));
    // The tile begins at x = 100 and one SVG unit is one pixel, so 150 is on the tile but left of
    // the mark, while (20, 20) lies outside the tile.
    EXPECT_EQ(imagem->pixel(150, 512), 0xFF0B5F73u);  // the tile
    EXPECT_EQ(imagem->pixel(512, 512), 0xFF8FD0DEu);  // the centre
    EXPECT_EQ(qAlpha(imagem->pixel(20, 20)), 0);
    // Text that cannot be read as SVG gives an empty result instead of a blank picture.
    EXPECT_FALSE(Marca::imagem("não é svg"));
    EXPECT_FALSE(Marca::imagem(""));
}

}  // namespace
}  // namespace zentrivo::visual

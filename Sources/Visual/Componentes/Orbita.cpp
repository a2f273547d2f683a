/*
 * Draws one mark on a 32-unit grid, both through QPainter and as SVG text. `traco` supplies the
 * ring and spokes, `simbolo` strokes them and adds the dots, and `desenhar` scales and styles the
 * result for a widget or an image. In `Marca`, `simbolico` derives its outline from `traco`, while
 * `icone` carries rounded literals. The dots are written out separately in `simbolo`, `icone` and
 * `simbolico`, so a change to them must be made in all three.
 */
#include "Visual/Componentes/Orbita.hpp"

#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/CorTema.hpp"
#include "Visual/Desenho/Fonte.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>
#include <cstdio>

namespace zentrivo::visual {

namespace {

const QColor tinta = QColor::fromRgb(0x14, 0x18, 0x1E);

QPainterPath traco() {
    QPainterPath caminho;
    // Qt counts arc angles counter-clockwise; the mark's run clockwise on screen from 348° for
    // 324°, which leaves the 36° gap at the upper right.
    const QRectF anel(16 - 9.6, 16 - 9.6, 19.2, 19.2);
    caminho.arcMoveTo(anel, -348);
    // Starting at -348, which is 12° above the horizontal on the right, and sweeping -324 ends at
    // 48° above it. The open part lies between those two angles.
    caminho.arcTo(anel, -348, -324);
    // The three spokes run from 3.66 to 6.76 units from the centre, 120° apart, each pointing at a
    // satellite.
    caminho.moveTo(16, 12.34);
    caminho.lineTo(16, 9.24);
    caminho.moveTo(19.169652977851044, 17.83);
    caminho.lineTo(21.854331729582807, 19.38);
    caminho.moveTo(12.830347022148954, 17.83);
    caminho.lineTo(10.145668270417193, 19.38);
    return caminho;
}

// The vertical rule between the wordmark and the product name.
class Regua : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), CorTema::divisor.resolve()); }
};

// A fixed hexadecimal colour with no appearance.
QColor fixa(unsigned rgb) { return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

Orbita::Orbita(Estilo estilo, double tamanho, QWidget* pai) : QWidget(pai), estilo_(estilo), tamanho_(tamanho) {
    int lado = static_cast<int>(std::ceil(tamanho));
    setFixedSize(lado, lado);
    instalarAcessibilidade();
}

// The painter's state is saved and restored around the drawing, so the caller's pen, brush and
// transform survive.
void Orbita::simbolo(QPainter& p, const QBrush& cor, const QBrush& centro) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen caneta(cor, 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    caneta.setMiterLimit(10);
    p.setPen(caneta);
    p.setBrush(Qt::NoBrush);
    p.drawPath(traco());
    p.setPen(Qt::NoPen);
    p.setBrush(cor);
    // The satellites have radius 2.05 and are centred on the ring itself: the top one at (16,
    // 6.4), which is 9.6 above the centre.
    p.drawEllipse(QRectF(13.95, 4.35, 4.1, 4.1));
    p.drawEllipse(QRectF(22.26384387633061, 18.75, 4.1, 4.1));
    p.drawEllipse(QRectF(5.636156123669388, 18.75, 4.1, 4.1));
    p.setBrush(centro);
    p.drawEllipse(QRectF(13.3, 13.3, 5.4, 5.4));
    p.restore();
}

void Orbita::desenhar(QPainter& p, Estilo estilo, double tamanho, Aparencia aparencia) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // From here on the coordinates are grid units: at `tamanho` 64 each unit covers 2 points.
    p.scale(tamanho / 32, tamanho / 32);
    switch (estilo) {
    case Estilo::preenchida: {
        p.fillPath(retanguloArredondado(QRectF(1.5, 1.5, 29, 29), 7), tinta);
        // DestinationOut erases what is already there according to the source's alpha. Any opaque
        // colour would cut the same holes, and anything painted beneath the tile on the same
        // surface is erased too.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        simbolo(p, tinta, tinta);
        break;
    }
    case Estilo::marca: simbolo(p, CorTema::marca.resolve(aparencia), CorTema::acento.resolve(aparencia)); break;
    case Estilo::icone:
        // The tile and the mark's scale are those of `Marca::icone` divided by 32: 100 gives
        // 3.125, 824 gives 25.75, 185 gives 5.78125 and 20.6 gives 0.64375.
        p.fillPath(retanguloArredondado(QRectF(3.125, 3.125, 25.75, 25.75), 5.78125), tinta);
        // Scales about the grid's centre: (16, 16) stays put, while the top satellite's centre
        // moves from 6.4 to 9.82.
        p.translate(16, 16);
        p.scale(0.64375, 0.64375);
        p.translate(-16, -16);
        simbolo(p, fixa(0xF4F6F8), fixa(0x8FD0DE));
        break;
    }
    p.restore();
}

QImage Orbita::imagem(Estilo estilo, double tamanho, double escala, Aparencia aparencia) {
    // Rounded up so that a fractional size is not cut off: 18.5 at scale 1.5 is 27.75, which gives
    // 28 pixels.
    int lado = static_cast<int>(std::ceil(tamanho * escala));
    QImage imagem(lado, lado, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before drawing.
    imagem.fill(Qt::transparent);
    QPainter p(&imagem);
    p.scale(escala, escala);
    desenhar(p, estilo, tamanho, aparencia);
    return imagem;
}

QImage Orbita::imagemDaBandeja() { return imagem(Estilo::preenchida, 18, 2, Aparencia::clara); }

void Orbita::paintEvent(QPaintEvent*) {
    // The punched-out style must punch only its own layer: draw into an image, then onto the
    // widget, so the background behind the widget shows through the mark.
    if (estilo_ == Estilo::preenchida) {
        QPainter p(this);
        qreal escala = devicePixelRatioF();
        QImage imagem = Orbita::imagem(estilo_, tamanho_, escala, aparenciaAtual());
        // Marks the pixels as already scaled: a size of 32 at ratio 2 gives 64 pixels, which are
        // drawn 32 units wide instead of 64.
        imagem.setDevicePixelRatio(escala);
        p.drawImage(QPointF(0, 0), imagem);
        return;
    }
    QPainter p(this);
    desenhar(p, estilo_, tamanho_, aparenciaAtual());
}

Assinatura::Assinatura(std::optional<QString> produto, double tamanho, QWidget* pai) : QWidget(pai) {
    auto* linha = new QHBoxLayout(this);
    linha->setSpacing(16);
    linha->setContentsMargins(0, 0, 0, 0);
    auto* logotipo = new QHBoxLayout;
    // The proportions are set for a size of 32: gap 12, wordmark 30 and rule height 24. At 16 they
    // become 6, 15 and 12.
    logotipo->setSpacing(static_cast<int>(std::round(tamanho * 12 / 32)));
    logotipo->addWidget(new Orbita(Orbita::Estilo::marca, tamanho), 0, Qt::AlignVCenter);
    logotipo->addWidget(new Rotulo(nome, Fonte::sans(tamanho * 30 / 32, 600), CorTema::marca), 0, Qt::AlignVCenter);
    linha->addLayout(logotipo);
    QString acessivel = nome;
    if (produto) {
        auto* regua = new Regua;
        regua->setFixedSize(1, static_cast<int>(std::round(tamanho * 3 / 4)));
        linha->addWidget(regua, 0, Qt::AlignVCenter);
        linha->addWidget(new Rotulo(*produto, Fonte::sans(14, 600), CorTema::suave), 0, Qt::AlignVCenter);
        acessivel += ", " + *produto;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(acessivel);
}

namespace Marca {

std::string icone() {
    auto hex = [](unsigned cor) {
        // Exactly enough for "#", six digits and the terminator, so a colour must fit in 24 bits.
        char texto[8];
        std::snprintf(texto, sizeof texto, "#%06X", cor);
        return std::string(texto);
    };
    const std::string tile = hex(0x0B5F73), linhas = hex(0xFFFFFF), centro = hex(0x8FD0DE);
    // The transform puts grid point (16, 16) at (512, 512). The arc has the same ends as the one
    // in `traco`, with the large-arc and clockwise flags set because it spans 324°.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1024 1024\">"
           "<rect x=\"100\" y=\"100\" width=\"824\" height=\"824\" rx=\"185\" fill=\"" +
           tile +
           "\"/>"
           "<g transform=\"translate(512 512) scale(20.6) translate(-16 -16)\">"
           "<g fill=\"none\" stroke=\"" +
           linhas +
           "\" stroke-width=\"1.75\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
           "<path d=\"M25.39 14A9.6 9.6 0 1 1 22.42 8.87\"/>"
           "<path d=\"M16 12.34L16 9.24M19.17 17.83L21.86 19.38M12.83 17.83L10.14 19.38\"/>"
           "</g>"
           "<circle cx=\"16\" cy=\"6.4\" r=\"2.05\" fill=\"" +
           linhas +
           "\"/>"
           "<circle cx=\"24.31\" cy=\"20.8\" r=\"2.05\" fill=\"" +
           linhas +
           "\"/>"
           "<circle cx=\"7.69\" cy=\"20.8\" r=\"2.05\" fill=\"" +
           linhas +
           "\"/>"
           "<circle cx=\"16\" cy=\"16\" r=\"2.7\" fill=\"" +
           centro +
           "\"/>"
           "</g></svg>";
}

// A single filled path can neither stroke nor erase, so the strokes are turned into outlines,
// joined with the dots and subtracted from the tile. What remains is the tile with mark-shaped
// holes.
std::string simbolico() {
    QPainterPathStroker tracado;
    tracado.setWidth(1.75);
    tracado.setCapStyle(Qt::RoundCap);
    tracado.setJoinStyle(Qt::RoundJoin);
    QPainterPath marca = tracado.createStroke(traco());
    for (QRectF c : {QRectF(13.95, 4.35, 4.1, 4.1), QRectF(22.26384387633061, 18.75, 4.1, 4.1),
                     QRectF(5.636156123669388, 18.75, 4.1, 4.1), QRectF(13.3, 13.3, 5.4, 5.4)})
        marca.addEllipse(c);
    // `simplified` merges the overlapping strokes and dots first, so that their overlaps do not
    // count as separate areas.
    QPainterPath forma = retanguloArredondado(QRectF(1.5, 1.5, 29, 29), 7).subtracted(marca.simplified());
    std::string d;
    char numero[48];
    for (int i = 0; i < forma.elementCount(); ++i) {
        QPainterPath::Element e = forma.elementAt(i);
        // Qt stores a cubic curve as one curve element followed by two data elements. Those two
        // get no letter, so three coordinate pairs follow a single "C", as SVG expects.
        const char* comando = e.isMoveTo() ? "M" : e.isLineTo() ? "L" : e.isCurveTo() ? "C" : "";
        std::snprintf(numero, sizeof numero, "%s%.3f %.3f ", comando, e.x, e.y);
        d += numero;
    }
    // Drops the trailing space before the closing "Z". Earlier subpaths need no "Z" of their own,
    // since filling closes them.
    if (!d.empty()) d.pop_back();
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 32 32\">"
           "<path fill=\"#bebebe\" fill-rule=\"evenodd\" d=\"" +
           d + "Z\"/></svg>";
}

// Through Qt's image plugin for SVG, which opens the SVG library only here: the program itself
// never reads SVG, and linking that library cost its every start.
std::optional<QImage> imagem(std::string_view svg) {
    // QByteArray copies the text, and it must outlive the buffer and the reader that use it.
    QByteArray dados(svg.data(), static_cast<qsizetype>(svg.size()));
    QBuffer origem(&dados);
    QImageReader leitor(&origem, "svg");
    // Without the SVG plugin `canRead` is false, so the caller gets nothing rather than an empty
    // image.
    if (!leitor.canRead() || leitor.size().isEmpty()) return std::nullopt;
    const QImage imagem = leitor.read();  // at the drawing's own size, on transparent
    if (imagem.isNull()) return std::nullopt;
    return imagem.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace Marca

}  // namespace zentrivo::visual

#pragma once

#include "Visual/Desenho/Acessibilidade.hpp"
#include "Visual/Desenho/Aparencia.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

namespace zentrivo::visual {

// The product's mark: a ring with a gap at the upper right, three satellites on spokes and a
// centre dot, drawn on a 32-unit grid scaled to `tamanho` points. Hidden from assistive
// technologies (what it stands beside names the product).
class Orbita : public QWidget, public Acessivel {
    Q_OBJECT

public:
    enum class Estilo {
        preenchida,  // a dark square with the mark punched out (transparent)
        marca,       // the bare mark in the themed colours `marca` and `acento`
        icone,       // the application icon's look, the same in both appearances
    };

    Orbita(Estilo estilo, double tamanho, QWidget* pai = nullptr);

    Estilo estilo() const { return estilo_; }

    // Draws the mark on the 32-unit grid of `p`: ring, spokes and satellites in `cor`, the
    // centre dot in `centro`. Keeps the painter's composition mode.
    static void simbolo(QPainter& p, const QBrush& cor, const QBrush& centro);
    // Draws the style on a `tamanho` square of `p` at its origin.
    static void desenhar(QPainter& p, Estilo estilo, double tamanho, Aparencia aparencia);
    // The style rendered into a transparent image `tamanho` * `escala` pixels square.
    static QImage imagem(Estilo estilo, double tamanho, double escala, Aparencia aparencia);
    // The status-bar image: `preenchida` at 18 points rendered at scale 2.
    static QImage imagemDaBandeja();

    QSize sizeHint() const override { return size(); }

    std::optional<QAccessible::Role> papelAcessivel() const override { return QAccessible::Graphic; }
    bool ocultoDaAcessibilidade() const override { return true; }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    Estilo estilo_;
    double tamanho_;
};

// The mark beside the wordmark "Velquora" and, optionally, a product name after a rule. One
// element for assistive technologies, named "Velquora" or "Velquora, <produto>".
class Assinatura : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* nome = "Velquora";

    Assinatura(std::optional<QString> produto, double tamanho, QWidget* pai = nullptr);
};

// The application icon as SVG text.
namespace Marca {

// One line, colours written "#%06X".
std::string icone();
// The `preenchida` style as a symbolic icon (one path, even-odd, in the grey that icon themes
// recolour to the panel's text colour), 16 units square. One line.
std::string simbolico();
// The image the SVG text draws at its own size; nothing when it cannot be read.
std::optional<QImage> imagem(std::string_view svg);

}  // namespace Marca

}  // namespace zentrivo::visual

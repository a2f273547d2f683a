#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

namespace zentrivo::visual::teste {

// The font folder of the build tree.
std::string pastaDasFontes();

// The widget laid out at `tamanho` (its size hint when empty) and rendered to an image.
QImage renderizar(QWidget& widget, QSize tamanho = {});

// The colour of one pixel, alpha included, as 0xAARRGGBB.
unsigned pixel(const QImage& imagem, int x, int y);
// The same pixel without alpha, as 0xRRGGBB.
unsigned rgb(const QImage& imagem, int x, int y);

// Compares with Tests/Visual/referencias/<nome>.png: at most 0.5 % of the pixels may differ by
// more than 24 in a channel. With UPDATE_GOLDENS=1 the reference is written instead (look at
// it before committing). On a failure the image and a difference map are left in the current
// folder.
void compararComReferencia(const QImage& imagem, const std::string& nome);

// The texts of the visible labels, buttons and badges below `raiz`, in creation order.
QStringList textos(const QWidget& raiz);

}  // namespace zentrivo::visual::teste

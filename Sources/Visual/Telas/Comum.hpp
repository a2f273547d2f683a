#pragma once

#include "Visual/Componentes/Rotulo.hpp"

#include <QBoxLayout>
#include <QString>

#include <string_view>

namespace zentrivo::visual {

// UTF-8 text of the core as a QString (invalid bytes were repaired where the text came in).
inline QString qtexto(std::string_view texto) { return QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size())); }

// Sets the text only when it changed (no relayout for an equal text).
inline void definirTexto(Rotulo* rotulo, const QString& texto) {
    if (rotulo->text() != texto) rotulo->setText(texto);
}

// A text that takes the free width of its row (wrapping when `quebra`, else cut at the edge).
inline Rotulo* preenchendo(Rotulo* rotulo, bool quebra) {
    rotulo->setWordWrap(quebra);
    // A wrapping text keeps its height-for-width, or its row would take the height it has at
    // its narrowest.
    QSizePolicy politica(QSizePolicy::Expanding, QSizePolicy::Preferred);
    politica.setHeightForWidth(quebra);
    rotulo->setSizePolicy(politica);
    rotulo->setMinimumWidth(40);
    return rotulo;
}

// A layout of `widget` (or a free one without it) with no margins and `espaco` between items.
template <typename Layout> Layout* disposicao(int espaco, QWidget* widget = nullptr) {
    auto* l = widget ? new Layout(widget) : new Layout;
    l->setSpacing(espaco);
    l->setContentsMargins(0, 0, 0, 0);
    return l;
}

}  // namespace zentrivo::visual

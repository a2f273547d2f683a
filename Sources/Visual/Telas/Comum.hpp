#pragma once

#include <QString>

#include <string_view>

namespace zentrivo::visual {

// UTF-8 text of the core as a QString (invalid bytes were repaired where the text came in).
inline QString qtexto(std::string_view texto) {
    return QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size()));
}

}  // namespace zentrivo::visual

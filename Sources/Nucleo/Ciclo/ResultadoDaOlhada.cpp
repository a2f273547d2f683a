/*
 * Turns the outcome of a look into one line of log text, quoting the free text so that quotes or
 * line breaks inside it cannot blur where a field ends.
 */
#include "Nucleo/Ciclo/ResultadoDaOlhada.hpp"

#include <cstdio>

namespace zentrivo {

namespace {

std::string citado(const std::string& texto) {
    std::string r = "\"";
    for (const char letra : texto) {
        // Unsigned, so bytes of 0x80 and above, as in UTF-8 accented letters, fail the c < 0x20
        // test below and are copied unchanged.
        const auto c = static_cast<unsigned char>(letra);
        switch (c) {
            case '"': r += "\\\""; break;
            case '\\': r += "\\\\"; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            case '\0': r += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char u[12];
                    std::snprintf(u, sizeof u, "\\u{%x}", c);
                    r += u;
                } else {
                    r += static_cast<char>(c);
                }
        }
    }
    return r + "\"";
}

}  // namespace

std::string ResultadoDaOlhada::texto() const {
    switch (caso) {
        case Caso::card: return "card(" + citado(chave) + ", " + citado(resultado) + ")";
        case Caso::erro: return "erro(" + citado(mensagem) + ")";
        case Caso::nada: break;
    }
    return "nada";
}

}  // namespace zentrivo

#include "Nucleo/Registros/Respostas.hpp"

#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <exception>

namespace zentrivo::Respostas {

namespace {

// Every ASCII character that is not a letter or digit gets a backslash (a literal in ICU);
// letters, digits and non-ASCII characters stay, so the key cannot change the pattern.
std::string escapado(std::string_view texto) {
    std::string saida;
    for (char c : texto) {
        const auto u = static_cast<unsigned char>(c);
        const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (u < 0x80 && !alnum) saida += '\\';
        saida += c;
    }
    return saida;
}

std::string dobrado(std::string_view texto) { return Texto::minusculas(Texto::semDiacriticos(texto)); }

}  // namespace

Leitura interpretar(std::string_view texto, std::string_view projeto) noexcept {
    Leitura leitura;
    try {
        // ASCII digits only: a key is used in Jira paths, where other scripts' digits are no key.
        const Regex chave("(?i)\\b" + escapado(projeto) + "-([0-9]+)\\b");
        if (const auto achado = chave.primeiro(texto); achado && achado->grupos.size() > 1 && achado->grupos[1])
            leitura.chave = Texto::maiusculas(projeto) + "-" + *achado->grupos[1];
    } catch (const std::exception& e) {
        Registro::logger("ciclo").erro("padrão da chave não compilou: {}", e.what());
    }

    const std::string folded = dobrado(texto);
    if (folded.find('?') != std::string::npos) return leitura;

    static const Regex recusa("\\b(nao (aprov\\w*|autoriz\\w*|pode\\w*)|reprov\\w+|devolv\\w+|negad[oa]|recus\\w+)\\b");
    if (recusa.encontra(folded)) {
        leitura.decisao = "devolver";
        return leitura;
    }
    if (!leitura.chave) return leitura;

    try {
        const std::string p = escapado(dobrado(projeto)) + "-\\d+";
        const Regex aprovacao("^(?:\\W*(" + p + "\\W+(aprovad[oa]|autorizad[oa])|(aprovad[oa]|autorizad[oa]|aprovo|autorizo)\\W+" +
                              p + ")[\\s.!]*)$");
        if (aprovacao.encontra(folded)) leitura.decisao = "autorizar";
    } catch (const std::exception& e) {
        Registro::logger("ciclo").erro("padrão da aprovação não compilou: {}", e.what());
    }
    return leitura;
}

}  // namespace zentrivo::Respostas

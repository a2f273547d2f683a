#include "Nucleo/Agentes/Mascara.hpp"

#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Texto.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace zentrivo::agentes {

namespace {

// A JWT's three parts are possessive: no part can end inside its run, so giving back changes
// nothing. An "eyJ" that starts no JWT still matches, as group 3, over the rest of its run up to
// where another token could start, and is kept in clear: the engine then never tries the later
// "eyJ"s of that run, each of which would scan to the run's end and fail in the same way (its
// parts are suffixes of the failed ones). That keeps hostile runs ("eyJ-eyJ-...") linear.
const Regex& padrao() {
    static const Regex r(
        R"((?i)\b(bearer)(\s+)[\w.~+/=-]{8,})"
        R"(|\b(?:sk|xai|ghp|gho)[-_][\w-]{12,})"
        // Atlassian API tokens run straight on from the prefix and end in "=" and a checksum.
        R"(|\bATATT[-_]?[\w-]{12,}(?:=[0-9A-F]{8}\b)?)"
        R"(|\beyJ(?:[\w-]{10,}+\.[\w-]{10,}+\.[\w-]{5,}+)"
        R"(|((?:(?!\b(?:bearer\s|(?:sk|xai|ghp|gho)[-_]|ATATT))[\w-])*+)))");
    return r;
}

// Whether the character ending at byte `i` (> 0) is white space; `anterior` is where it starts.
bool espacoAntes(std::string_view t, std::size_t i, std::size_t& anterior) {
    std::size_t de = i >= 4 ? i - 4 : 0;
    int32_t pos = static_cast<int32_t>(i - de);
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(t.data() + de), 0, pos, c);
    anterior = de + static_cast<std::size_t>(pos);
    return c >= 0 && Texto::ehEspaco(static_cast<char32_t>(c));
}

// Where matching must start so that every token touching byte `i` or later is seen whole.
// Tokens hold no white space; "bearer" and its token are two runs apart. So step back to the
// start of the run holding `i`, over the white space before it, and over the run before that.
std::size_t inicioDaJanela(std::string_view t, std::size_t i) {
    std::size_t anterior = 0;
    auto recuar = [&](bool sobreEspaco) {
        while (i > 0 && espacoAntes(t, i, anterior) == sobreEspaco) i = anterior;
    };
    recuar(false);
    recuar(true);
    recuar(false);
    return i;
}

}  // namespace

std::string mascarar(std::string_view texto) { return mascaradoDesde(texto, 0); }

std::string mascaradoDesde(std::string_view texto, std::size_t inicio) {
    inicio = std::min(inicio, texto.size());
    std::size_t base = inicioDaJanela(texto, inicio);
    std::string_view janela = texto.substr(base);
    std::size_t corte = inicio - base;

    std::string saida;
    std::size_t copiado = corte;
    for (const Achado& a : padrao().todos(janela)) {
        if (a.fim <= corte || a.grupos[3]) continue;
        // "Bearer <token>": the word and its white space stay; only the token is masked.
        std::size_t mantido = a.grupos[1] ? a.inicio + a.grupos[1]->size() + a.grupos[2]->size() : a.inicio;
        if (mantido > copiado) saida.append(janela.substr(copiado, mantido - copiado));
        saida += "***";
        copiado = a.fim;
    }
    saida.append(janela.substr(copiado));
    return saida;
}

std::string ultimosMascarados(std::string_view texto, std::size_t n) {
    // Masking shortens the text, so a window of n characters may yield fewer; widen it until
    // it yields n or holds the whole text.
    for (std::size_t largura = n;; largura *= 2) {
        std::size_t inicio = texto.size() - Texto::ultimos(texto, largura).size();
        std::string mascarado = mascaradoDesde(texto, inicio);
        if (inicio == 0 || Texto::contar(mascarado, n) >= n) return Texto::ultimos(mascarado, n);
    }
}

}  // namespace zentrivo::agentes

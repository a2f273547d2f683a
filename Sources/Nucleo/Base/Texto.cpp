#include "Nucleo/Base/Texto.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <charconv>
#include <limits>
#include <memory>
#include <stdexcept>

namespace zentrivo::Texto {

namespace {

constexpr std::string_view substituto = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view reticencias = "\xE2\x80\xA6";  // U+2026

std::string_view semPontas(std::string_view texto, Espacos conjunto);

// A grapheme-cluster iterator over UTF-8 bytes without copying them; positions are byte offsets.
class Clusters {
public:
    explicit Clusters(std::string_view texto) {
        static const std::unique_ptr<icu::BreakIterator> prototipo = [] {
            UErrorCode st = U_ZERO_ERROR;
            std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), st));
            if (U_FAILURE(st) || !it) throw std::runtime_error("ICU character break iterator unavailable");
            return it;
        }();
        UErrorCode st = U_ZERO_ERROR;
        utext_openUTF8(&texto_, texto.data(), static_cast<int64_t>(texto.size()), &st);
        iterador_.reset(prototipo->clone());
        iterador_->setText(&texto_, st);
        if (U_FAILURE(st)) throw std::runtime_error("ICU could not iterate the text");
    }
    ~Clusters() {
        iterador_.reset();
        utext_close(&texto_);
    }
    Clusters(const Clusters&) = delete;
    Clusters& operator=(const Clusters&) = delete;

    icu::BreakIterator& operator*() { return *iterador_; }

private:
    UText texto_ = UTEXT_INITIALIZER;
    std::unique_ptr<icu::BreakIterator> iterador_;
};

// Byte offset after the first `n` clusters (the text's size when it has fewer); `mais` tells
// whether more text follows.
std::size_t fimDosPrimeiros(std::string_view texto, std::size_t n, bool* mais = nullptr) {
    if (texto.empty() || n == 0) {
        if (mais) *mais = !texto.empty();
        return 0;
    }
    // Every character takes at least one byte: a text of at most n bytes has at most n
    // characters, and the (costly) cluster walk is not needed.
    if (texto.size() <= n) {
        if (mais) *mais = false;
        return texto.size();
    }
    Clusters c(texto);
    auto& it = *c;
    int32_t pos = it.first();
    for (std::size_t i = 0; i < n; ++i) {
        int32_t proximo = it.next();
        if (proximo == icu::BreakIterator::DONE) break;
        pos = proximo;
    }
    auto fim = static_cast<std::size_t>(pos);
    if (mais) *mais = fim < texto.size();
    return fim;
}

icu::UnicodeString paraIcu(std::string_view texto) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
}

std::string deIcu(const icu::UnicodeString& texto) {
    std::string saida;
    texto.toUTF8String(saida);
    return saida;
}

icu::UnicodeString normalizado(const icu::UnicodeString& texto, const icu::Normalizer2* (*instancia)(UErrorCode&)) {
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* n = instancia(st);
    if (U_FAILURE(st)) throw std::runtime_error("ICU normalizer unavailable");
    icu::UnicodeString saida = n->normalize(texto, st);
    if (U_FAILURE(st)) throw std::runtime_error("ICU normalization failed");
    return saida;
}

}  // namespace

std::string primeiros(std::string_view texto, std::size_t n) {
    return std::string(texto.substr(0, fimDosPrimeiros(texto, n)));
}

std::string ultimos(std::string_view texto, std::size_t n) {
    if (texto.empty() || n == 0) return {};
    Clusters c(texto);
    auto& it = *c;
    int32_t pos = it.last();
    for (std::size_t i = 0; i < n; ++i) {
        int32_t anterior = it.previous();
        if (anterior == icu::BreakIterator::DONE) break;
        pos = anterior;
    }
    return std::string(texto.substr(static_cast<std::size_t>(pos)));
}

std::size_t contar(std::string_view texto, std::size_t limite) {
    if (texto.empty() || limite == 0) return 0;
    Clusters c(texto);
    auto& it = *c;
    it.first();
    std::size_t n = 0;
    while (n < limite && it.next() != icu::BreakIterator::DONE) ++n;
    return n;
}

std::string cortado(std::string_view texto, std::size_t limite) {
    if (limite == 0) return {};
    std::string_view limpo = semPontas(texto, Espacos::unicode);
    bool mais = false;
    std::size_t fim = fimDosPrimeiros(limpo, limite, &mais);
    if (!mais) return std::string(limpo);
    std::string saida(limpo.substr(0, fimDosPrimeiros(limpo.substr(0, fim), limite - 1)));
    saida += reticencias;
    return saida;
}

std::string primeirosAte(std::string_view texto, std::size_t unidades, std::size_t bytes) {
    if (texto.empty()) return {};
    Clusters c(texto);
    auto& it = *c;
    std::size_t fim = static_cast<std::size_t>(it.first());
    std::size_t somaUnidades = 0;
    for (int32_t proximo = it.next(); proximo != icu::BreakIterator::DONE; proximo = it.next()) {
        const auto ate = static_cast<std::size_t>(proximo);
        std::size_t unidadesDoCaractere = 0;
        for (std::size_t i = fim; i < ate; ++i) {
            const auto b = static_cast<unsigned char>(texto[i]);
            if ((b & 0xC0) != 0x80) unidadesDoCaractere += b >= 0xF0 ? 2 : 1;  // a lead byte: one code point
        }
        if (somaUnidades + unidadesDoCaractere > unidades || ate > bytes) break;
        somaUnidades += unidadesDoCaractere;
        fim = ate;
    }
    return std::string(texto.substr(0, fim));
}

namespace {

// Length of the well-formed sequence starting at `i`, or the length of its maximal ill-formed
// subpart negated (at least -1).
long sequencia(std::string_view b, std::size_t i) noexcept {
    auto c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) return 1;
    std::size_t faltam;
    unsigned char baixo = 0x80, alto = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        faltam = 1;
    } else if (c == 0xE0) {
        faltam = 2, baixo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        faltam = 2;
    } else if (c == 0xED) {
        faltam = 2, alto = 0x9F;
    } else if (c == 0xF0) {
        faltam = 3, baixo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        faltam = 3;
    } else if (c == 0xF4) {
        faltam = 3, alto = 0x8F;
    } else {
        return -1;
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < faltam; ++k, ++j) {
        if (j >= b.size()) return -static_cast<long>(j - i);
        auto d = static_cast<unsigned char>(b[j]);
        if (d < (k == 0 ? baixo : 0x80) || d > (k == 0 ? alto : 0xBF)) return -static_cast<long>(j - i);
    }
    return static_cast<long>(j - i);
}

}  // namespace

bool utf8Valido(std::string_view bytes) noexcept {
    for (std::size_t i = 0; i < bytes.size();) {
        long n = sequencia(bytes, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

PrefixoUtf8 prefixoUtf8(std::string_view bytes) noexcept {
    for (std::size_t i = 0; i < bytes.size();) {
        const long n = sequencia(bytes, i);
        if (n < 0) {
            // Every byte present after a valid lead was a valid continuation: only the end cut it.
            const auto lider = static_cast<unsigned char>(bytes[i]);
            const bool cortado = lider >= 0xC2 && lider <= 0xF4 && i + static_cast<std::size_t>(-n) == bytes.size();
            return {i, cortado};
        }
        i += static_cast<std::size_t>(n);
    }
    return {bytes.size(), false};
}

std::string semControles(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(texto.data());
    const auto tamanho = static_cast<std::int32_t>(texto.size());
    for (std::int32_t i = 0; i < tamanho;) {
        const std::int32_t inicio = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, tamanho, c);
        const auto tipo = u_charType(c);
        if (tipo == U_CONTROL_CHAR || tipo == U_FORMAT_CHAR) continue;
        saida.append(texto.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(i - inicio)));
    }
    return saida;
}

std::string reparado(std::string_view bytes) {
    std::string saida;
    saida.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        long n = sequencia(bytes, i);
        if (n > 0) {
            saida.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            saida.append(substituto);
            i += static_cast<std::size_t>(-n);
        }
    }
    return saida;
}

std::string primeirosBytes(std::string_view bytes, std::size_t n) { return reparado(bytes.substr(0, n)); }

bool ehQuebraDeLinha(char32_t c) noexcept {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool ehEspaco(char32_t c, Espacos conjunto) noexcept {
    switch (conjunto) {
    case Espacos::unicode:
        return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
    case Espacos::semQuebras:
        return c == 0x09 || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
    case Espacos::espacosETabs:
        return c == 0x20 || c == 0x09;
    }
    return false;
}

namespace {
// Where the set's characters at the end of texto[inicio, n) begin.
int32_t fimSemEspacos(const char* s, int32_t inicio, int32_t n, Espacos conjunto) {
    int32_t fim = n;
    while (fim > inicio) {
        int32_t i = fim;
        UChar32 c;
        U8_PREV(s, inicio, i, c);
        if (c < 0 || !ehEspaco(static_cast<char32_t>(c), conjunto)) break;
        fim = i;
    }
    return fim;
}

// The part of `texto` left after trimming, without copying it.
std::string_view semPontas(std::string_view texto, Espacos conjunto) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(texto.data());
    auto n = static_cast<int32_t>(texto.size());
    int32_t inicio = 0;
    while (inicio < n) {
        int32_t i = inicio;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0 || !ehEspaco(static_cast<char32_t>(c), conjunto)) break;
        inicio = i;
    }
    int32_t fim = fimSemEspacos(texto.data(), inicio, n, conjunto);
    return texto.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(fim - inicio));
}
}  // namespace

std::string aparado(std::string_view texto, Espacos conjunto) { return std::string(semPontas(texto, conjunto)); }

std::string aparadoNoFim(std::string_view texto, Espacos conjunto) {
    return std::string(texto.substr(0, static_cast<std::size_t>(fimSemEspacos(texto.data(), 0, static_cast<int32_t>(texto.size()), conjunto))));
}

std::string colapsado(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(texto.data());
    auto n = static_cast<int32_t>(texto.size());
    bool espacoPendente = false;
    for (int32_t i = 0; i < n;) {
        int32_t antes = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c >= 0 && ehEspaco(static_cast<char32_t>(c))) {
            espacoPendente = !saida.empty();
            continue;
        }
        if (espacoPendente) saida += ' ';
        espacoPendente = false;
        saida.append(texto.data() + antes, static_cast<std::size_t>(i - antes));
    }
    return saida;
}

std::vector<std::string> linhas(std::string_view texto) {
    std::vector<std::string> saida;
    const auto* s = reinterpret_cast<const std::uint8_t*>(texto.data());
    auto n = static_cast<int32_t>(texto.size());
    int32_t inicio = 0, i = 0;
    while (i < n) {
        int32_t antes = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c >= 0 && ehQuebraDeLinha(static_cast<char32_t>(c))) {
            saida.emplace_back(texto.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(antes - inicio)));
            inicio = i;
        }
    }
    saida.emplace_back(texto.substr(static_cast<std::size_t>(inicio)));
    return saida;
}

std::string semDiacriticos(std::string_view texto) {
    icu::UnicodeString decomposto = normalizado(paraIcu(texto), &icu::Normalizer2::getNFDInstance);
    icu::UnicodeString sem;
    for (int32_t i = 0; i < decomposto.length();) {
        UChar32 c = decomposto.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) sem.append(c);
        i += U16_LENGTH(c);
    }
    return deIcu(normalizado(sem, &icu::Normalizer2::getNFCInstance));
}

std::string dobradoAscii(std::string_view texto) {
    icu::UnicodeString decomposto = normalizado(paraIcu(texto), &icu::Normalizer2::getNFKDInstance);
    std::string saida;
    for (int32_t i = 0; i < decomposto.length(); ++i) {
        char16_t c = decomposto.charAt(i);
        if (c < 0x80) saida.push_back(static_cast<char>(c));
    }
    return saida;
}

std::string minusculas(std::string_view texto) {
    icu::UnicodeString u = paraIcu(texto);
    u.toLower(icu::Locale::getRoot());
    return deIcu(u);
}

std::string maiusculas(std::string_view texto) {
    icu::UnicodeString u = paraIcu(texto);
    u.toUpper(icu::Locale::getRoot());
    return deIcu(u);
}

namespace {

constexpr char minusculaAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string minusculasAscii(std::string texto) {
    for (char& c : texto) c = minusculaAscii(c);
    return texto;
}

std::string maiusculasAscii(std::string texto) {
    for (char& c : texto)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return texto;
}

bool iguaisSemCaixaAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minusculaAscii(a[i]) != minusculaAscii(b[i])) return false;
    return true;
}

namespace {
std::string escapar(std::string_view texto, bool quebras) {
    std::string saida;
    saida.reserve(texto.size() + texto.size() / 8);
    for (char c : texto) {
        switch (c) {
        case '&': saida += "&amp;"; break;
        case '<': saida += "&lt;"; break;
        case '>': saida += "&gt;"; break;
        case '"': saida += "&quot;"; break;
        case '\'': saida += "&#x27;"; break;
        case '\n':
            if (quebras) {
                saida += "<br>";
                break;
            }
            [[fallthrough]];
        default: saida.push_back(c);
        }
    }
    return saida;
}
}  // namespace

std::string escaparHtml(std::string_view texto) { return escapar(texto, true); }

std::string escaparLink(std::string_view texto) { return escapar(texto, false); }

std::string codificadoParaUrl(std::string_view texto, std::string_view tambem) {
    static constexpr char hexa[] = "0123456789ABCDEF";
    std::string saida;
    saida.reserve(texto.size());
    for (char c : texto) {
        auto b = static_cast<unsigned char>(c);
        bool fica = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || (b < 0x80 && tambem.find(c) != std::string_view::npos);
        if (fica) {
            saida.push_back(c);
        } else {
            saida.push_back('%');
            saida.push_back(hexa[b >> 4]);
            saida.push_back(hexa[b & 0xF]);
        }
    }
    return saida;
}

std::string segmentoDeUrl(std::string_view valor) {
    if (!valor.empty() && valor.find_first_not_of('.') == std::string_view::npos) {
        std::string pontos;
        for (std::size_t i = 0; i < valor.size(); ++i) pontos += "%2E";
        return pontos;
    }
    return codificadoParaUrl(valor, "!$&'()*+,;=:@");
}

std::string normalizadoParaComparar(std::string_view texto) {
    std::string ascii = dobradoAscii(texto);
    std::string r;
    bool espaco = false;
    for (char c : ascii) {
        if (c == '-' || c == '_' || c == ' ' || (c >= '\t' && c <= '\r')) {
            espaco = !r.empty();
            continue;
        }
        if (espaco) r += ' ';
        espaco = false;
        r += minusculaAscii(c);
    }
    return r;
}

std::optional<std::int64_t> inteiroComSinal(std::string_view texto) {
    // from_chars takes a "-" (so the most negative value fits) but not a "+".
    const bool mais = texto.starts_with('+');
    if (mais) texto.remove_prefix(1);
    const std::string_view digitos = !mais && texto.starts_with('-') ? texto.substr(1) : texto;
    if (digitos.empty()) return std::nullopt;
    for (char c : digitos) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t valor = 0;
    auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    if (erro != std::errc() || fim != texto.data() + texto.size()) return std::nullopt;
    return valor;
}

}  // namespace zentrivo::Texto

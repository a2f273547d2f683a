#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers. Every text is UTF-8 in a std::string. "Characters" are user-perceived characters
// (grapheme clusters); cuts never split one. Functions that take outside bytes say so; the others
// expect valid UTF-8 (repair outside text with `reparado` first) and never throw on bad bytes.
namespace zentrivo::Texto {

// --- Characters (grapheme clusters) ---

// The first `n` characters of `texto` (all of it when shorter); looks at no more than n+1 clusters.
std::string primeiros(std::string_view texto, std::size_t n);

// The last `n` characters of `texto` (all of it when shorter); walks back from the end only.
std::string ultimos(std::string_view texto, std::size_t n);

// The number of characters of `texto`, counting stops at `limite` (gives at most `limite`).
std::size_t contar(std::string_view texto, std::size_t limite);

// The cut rule: trim white space and line breaks at both ends; at most `limite` characters are
// kept whole, else the first limite-1 characters followed by "…" (exactly `limite` characters).
// A limit of 0 gives the empty text.
std::string cortado(std::string_view texto, std::size_t limite);

// The whole characters from the start of `texto` as long as their UTF-16 length stays within
// `unidades` and their UTF-8 length within `bytes`; the first character that would pass either
// limit ends the cut. For limits counted as the Portal counts them (UTF-16 code units).
std::string primeirosAte(std::string_view texto, std::size_t unidades, std::size_t bytes);

// --- Numbers ---

// Decimal digits with an optional leading "+" or "-" and nothing else (no blanks), fitting in
// 64 bits; anything else gives nothing.
std::optional<std::int64_t> inteiroComSinal(std::string_view texto);

// --- UTF-8 validity ---

// True when the bytes are well-formed UTF-8.
bool utf8Valido(std::string_view bytes) noexcept;

// How far bytes that arrive piece by piece are well-formed UTF-8: `validos` is the length of the
// longest prefix made of whole, well-formed sequences; `cortado` says that what follows it is
// only the start of a sequence cut short by the end (more bytes may still complete it).
struct PrefixoUtf8 {
    std::size_t validos = 0;
    bool cortado = false;
    bool operator==(const PrefixoUtf8&) const = default;
};
PrefixoUtf8 prefixoUtf8(std::string_view bytes) noexcept;

// The bytes with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed
// subpart, as ICU and browsers do); valid text comes back unchanged.
std::string reparado(std::string_view bytes);

// The first `n` bytes decoded as UTF-8 with invalid sequences as U+FFFD: a character cut at the
// boundary becomes one U+FFFD.
std::string primeirosBytes(std::string_view bytes, std::size_t n);

// `texto` without the control and format characters (general categories Cc and Cf: line
// breaks, tabs, zero-width and direction marks, soft hyphens ...).
std::string semControles(std::string_view texto);

// --- White space ---

// The white-space sets the system uses.
enum class Espacos {
    unicode,       // Unicode White_Space: Zs, Zl, Zp, U+0009-000D, U+0085 ("white space and line breaks")
    semQuebras,    // Zs and U+0009 ("white space without line breaks"; NBSP included, LF not)
    espacosETabs,  // U+0020 and U+0009 only
};

// True when the code point belongs to the set.
bool ehEspaco(char32_t c, Espacos conjunto = Espacos::unicode) noexcept;

// Line-break characters: U+000A-000D, U+0085, U+2028, U+2029.
bool ehQuebraDeLinha(char32_t c) noexcept;

// `texto` without the set's characters at both ends.
std::string aparado(std::string_view texto, Espacos conjunto = Espacos::unicode);

// `texto` without the set's characters at its end only; one backward pass.
std::string aparadoNoFim(std::string_view texto, Espacos conjunto = Espacos::unicode);

// `texto` with every run of white space and line breaks (Espacos::unicode) made one space, and
// none at either end.
std::string colapsado(std::string_view texto);

// `texto` split at every line-break character, each one a separator (CRLF gives an empty piece
// between CR and LF); always at least one piece.
std::vector<std::string> linhas(std::string_view texto);

// --- Folding and case ---

// Diacritics removed: canonical decomposition, non-spacing marks (Mn) dropped, recomposed.
// "Concluído" -> "Concluido".
std::string semDiacriticos(std::string_view texto);

// Compatibility decomposition keeping only ASCII code points: "ﬁ" -> "fi", NBSP -> " ",
// "é" -> "e", "²" -> "2"; other characters (U+2028, CJK ...) are dropped.
std::string dobradoAscii(std::string_view texto);

// The form in which status names, labels, components and area names are compared: ASCII-
// folded, lower case, each run of blanks, "-" and "_" one space, none at the ends.
std::string normalizadoParaComparar(std::string_view texto);

// Full lower case in the root locale ("İ" -> "i̇", "ÉÇ" -> "éç"); never std::tolower.
std::string minusculas(std::string_view texto);

// Full upper case in the root locale ("app-7" -> "APP-7", "ß" -> "SS").
std::string maiusculas(std::string_view texto);

// ASCII letters only change case; every other byte stays (protocol names, header names, ids).
std::string minusculasAscii(std::string texto);
std::string maiusculasAscii(std::string texto);
// Equal when compared without ASCII case.
bool iguaisSemCaixaAscii(std::string_view a, std::string_view b);

// --- HTML ---

// The HTML escape: "&", "<", ">", '"', "'" (as "&#x27;") escaped in that order, then each line
// feed written "<br>".
std::string escaparHtml(std::string_view texto);

// The link escape: like escaparHtml but line feeds stay as they are.
std::string escaparLink(std::string_view texto);

// --- URLs ---

// Percent-encoding of the UTF-8 bytes: ASCII letters, digits, "-", ".", "_", "~" and the
// characters of `tambem` stay; every other byte becomes "%" and two upper-case hexadecimal
// digits (" " -> "%20", "+" -> "%2B", "/" -> "%2F"). For form values and path segments.
std::string codificadoParaUrl(std::string_view texto, std::string_view tambem = {});

// `valor` as one URL path segment: unreserved characters, sub-delimiters, ":" and "@" stay,
// every other byte is percent-encoded, and a segment of dots alone ("." or "..") is encoded
// whole, so that outside text never reaches another route.
std::string segmentoDeUrl(std::string_view valor);

}  // namespace zentrivo::Texto

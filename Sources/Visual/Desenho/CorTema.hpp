/*
 * Defines the palette as pairs of light and dark values, and turns a pair into a `QColor` only
 * when asked. Code passes a `CorTema` around and calls `resolve()` while drawing, so the same
 * object gives another colour after the appearance changes. A `QColor` kept from an earlier call
 * stays as it was. Equality and the hash cover both values, so a colour can key an unordered
 * container.
 */
#pragma once

#include "Visual/Desenho/Aparencia.hpp"

#include <QColor>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zentrivo::visual {

// A themed colour: one opaque 0xRRGGBB value for the light appearance and one for the dark.
// Views that need transparency apply an opacity when they draw.
struct CorTema {
    // Only the low 24 bits are used; `resolve` masks off anything above them.
    std::uint32_t claro = 0;
    std::uint32_t escuro = 0;

    // Compares values, not names: two constants with the same pair, such as `controle` and
    // `divisor`, are equal.
    bool operator==(const CorTema&) const = default;

    // The value of the appearance as an opaque sRGB colour.
    QColor resolve(Aparencia aparencia) const noexcept {
        // Any appearance other than `escura` takes the light value.
        std::uint32_t v = aparencia == Aparencia::escura ? escuro : claro;
        // Shifts and masks split the value into bytes: 0x0B5F73 gives red 11, green 95 and blue
        // 115. Alpha is left at its default, fully opaque.
        return QColor::fromRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // The value of the current appearance.
    QColor resolve() const noexcept { return resolve(aparenciaAtual()); }

    // Per channel, on the light and on the dark values: peso * this + (1 - peso) * outra, rounded
    // half away from zero (a tie such as 2.5 gives 3, where rint would give 2) and
    // kept within 0..255. Weight 1 keeps this colour, 0 gives `outra`.
    CorTema misturada(CorTema outra, double peso) const noexcept;

    // Only declared here, because `CorTema` is still incomplete inside its own body and cannot
    // have constant members of its own type initialised; the values follow the class. A new colour
    // needs a line in both places.
    static const CorTema acento;
    static const CorTema acentoFundo;
    static const CorTema atencao;
    static const CorTema atencaoFundo;
    static const CorTema borda;
    static const CorTema bordaCampo;
    static const CorTema bordaForte;
    static const CorTema controle;
    static const CorTema divisor;
    static const CorTema erro;
    static const CorTema erroFundo;
    static const CorTema erroSuave;
    static const CorTema erroVivo;
    static const CorTema folha;
    static const CorTema fundo;
    static const CorTema hover;
    static const CorTema linha;
    static const CorTema linhaFuncional;
    static const CorTema marca;
    static const CorTema modelo1;
    static const CorTema modelo2;
    static const CorTema modelo3;
    static const CorTema modelo4;
    static const CorTema modelo5;
    static const CorTema neutro;
    static const CorTema serie1;
    static const CorTema serie2;
    static const CorTema serie3;
    static const CorTema serie4;
    static const CorTema serie5;
    static const CorTema serie6;
    static const CorTema serie7;
    static const CorTema serie8;
    static const CorTema suave;
    static const CorTema sucesso;
    static const CorTema sucessoFundo;
    static const CorTema sucessoVivo;
    static const CorTema superficie;
    static const CorTema terciario;
    static const CorTema texto;
};

// `inline` lets this header be included in many source files without duplicate definitions, and
// `constexpr` fixes the values at compile time, so other static objects can use them whatever the
// initialisation order. The first number is light, the second dark.
inline constexpr CorTema CorTema::acento{0x0B5F73, 0x8FD0DE};
inline constexpr CorTema CorTema::acentoFundo{0xE3F2F5, 0x14343C};
inline constexpr CorTema CorTema::atencao{0x3A4654, 0xD5DCE4};
inline constexpr CorTema CorTema::atencaoFundo{0xE8EDF2, 0x2A3340};
inline constexpr CorTema CorTema::borda{0xE6EAEE, 0x29313B};
inline constexpr CorTema CorTema::bordaCampo{0x858F9C, 0x62707F};
inline constexpr CorTema CorTema::bordaForte{0xD5DBE1, 0x3A4450};
inline constexpr CorTema CorTema::controle{0xEEF1F4, 0x222932};
// Same pair as `controle`, yet a separate constant, so changing one leaves the other alone.
inline constexpr CorTema CorTema::divisor{0xEEF1F4, 0x222932};
inline constexpr CorTema CorTema::erro{0x8B2C2C, 0xF0B4B0};
inline constexpr CorTema CorTema::erroFundo{0xF8ECEC, 0x3A2222};
inline constexpr CorTema CorTema::erroSuave{0xC98A8A, 0xC08C89};
inline constexpr CorTema CorTema::erroVivo{0xB85656, 0xE07C76};
inline constexpr CorTema CorTema::folha{0xFAFBFC, 0x131820};
inline constexpr CorTema CorTema::fundo{0xF4F6F8, 0x0E1217};
// Matches `controle` in the light appearance but not in the dark, so the two can be told apart
// only there.
inline constexpr CorTema CorTema::hover{0xEEF1F4, 0x1F262E};
inline constexpr CorTema CorTema::linha{0xE6EAEE, 0x29313B};
inline constexpr CorTema CorTema::linhaFuncional{0x7E8B99, 0x6A7A8C};
// Same pair as `texto`; the light value of one appearance is nearly black and the dark one nearly
// white.
inline constexpr CorTema CorTema::marca{0x14181E, 0xF4F6F8};
// Same pair as `acento` and `serie1`. The three are independent constants, so a new accent has to
// be entered in each if they are to stay alike.
inline constexpr CorTema CorTema::modelo1{0x0B5F73, 0x8FD0DE};
// The one entry with the same value in both appearances, so it does not change when the theme
// does.
inline constexpr CorTema CorTema::modelo2{0x5C9BAA, 0x5C9BAA};
inline constexpr CorTema CorTema::modelo3{0xA9CCD4, 0x3F6F7B};
inline constexpr CorTema CorTema::modelo4{0x6B7686, 0x9AA5B3};
inline constexpr CorTema CorTema::modelo5{0xC3CAD3, 0x5B6573};
inline constexpr CorTema CorTema::neutro{0xAEB8C3, 0x6A7A8C};
inline constexpr CorTema CorTema::serie1{0x0B5F73, 0x8FD0DE};
inline constexpr CorTema CorTema::serie2{0x5B4BB7, 0xB3A8F0};
inline constexpr CorTema CorTema::serie3{0x2E7D32, 0x8FCF92};
inline constexpr CorTema CorTema::serie4{0xAD2F6B, 0xF09AC0};
inline constexpr CorTema CorTema::serie5{0x1F5FA8, 0x8FB8EF};
inline constexpr CorTema CorTema::serie6{0x4F6475, 0xB4C3CF};
inline constexpr CorTema CorTema::serie7{0x7B3FA0, 0xD0A6E6};
inline constexpr CorTema CorTema::serie8{0x5A6E00, 0xC5D67A};
inline constexpr CorTema CorTema::suave{0x4E5968, 0xB7C0CB};
inline constexpr CorTema CorTema::sucesso{0x0F5C40, 0x8FCBB0};
inline constexpr CorTema CorTema::sucessoFundo{0xE5F4ED, 0x163028};
inline constexpr CorTema CorTema::sucessoVivo{0x2F8F6A, 0x5FBF95};
inline constexpr CorTema CorTema::superficie{0xFFFFFF, 0x171C23};
inline constexpr CorTema CorTema::terciario{0x66707D, 0x8693A2};
inline constexpr CorTema CorTema::texto{0x14181E, 0xF4F6F8};

}  // namespace zentrivo::visual

template <>
struct std::hash<zentrivo::visual::CorTema> {
    // Equal colours must hash alike, so this uses the same two fields that `operator==` compares.
    std::size_t operator()(const zentrivo::visual::CorTema& cor) const noexcept {
        std::size_t h = std::hash<std::uint32_t>{}(cor.claro);
        // The added constant and the shifts make the result depend on the order of the two values.
        // A plain XOR of both hashes would give 0 for every pair with equal halves, such as
        // `modelo2`.
        return h ^ (std::hash<std::uint32_t>{}(cor.escuro) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

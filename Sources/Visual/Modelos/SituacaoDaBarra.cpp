/*
 * Chooses what the status-bar panel says and shows: its headline, the colour of the dot, and the
 * title of its account row. Each function works from its arguments alone and keeps no state, so
 * callers ask again after a change. Sign-in is weighed before anything else, both for the headline
 * and for the row.
 */
#include "Visual/Modelos/SituacaoDaBarra.hpp"

#include "Nucleo/Base/Texto.hpp"

namespace zentrivo::visual {

std::uint32_t corDoPonto(TomDaBarra tom, bool escuro) {
    static constexpr std::array<std::uint32_t, 3> claras{0x2F8F6A, 0xAEB8C3, 0x4E5968};
    static constexpr std::array<std::uint32_t, 3> escuras{0x5FBF95, 0x6A7A8C, 0xB7C0CB};
    // The enumerator's number is the index, so both tables must keep the order pronto, pausado,
    // parado: parado is 2 and gives 0x4E5968 in light, 0xB7C0CB in dark.
    auto i = static_cast<std::size_t>(tom);
    return escuro ? escuras[i] : claras[i];
}

namespace SituacaoDaBarra {

Situacao de(bool conectada, const std::optional<RetratoDaMaquina>& retrato, const std::optional<std::string>& motivo) {
    if (!conectada) return {.texto = "Entre no Velquora", .detalhe = std::nullopt, .tom = TomDaBarra::parado};
    if (!retrato) {
        std::string detalhe = "Preparando a máquina…";
        if (motivo) {
            // One character (a grapheme cluster) in upper case; the rest untouched.
            std::string primeiro = Texto::primeiros(*motivo, 1);
            // `size()` counts bytes, not characters: a leading "é" in UTF-8 takes two, so the rest
            // starts at byte 2.
            detalhe = Texto::maiusculas(primeiro) + motivo->substr(primeiro.size());
        }
        return {.texto = "Ciclo parado", .detalhe = std::move(detalhe), .tom = TomDaBarra::parado};
    }
    std::string detalhe = retrato->maquina + " · " + retrato->projeto;
    if (retrato->pausada) return {.texto = "Pausada", .detalhe = std::move(detalhe), .tom = TomDaBarra::pausado};
    return {.texto = "Em operação", .detalhe = std::move(detalhe), .tom = TomDaBarra::pronto};
}

}  // namespace SituacaoDaBarra

std::string_view rawValue(LinhaDaConta linha) {
    switch (linha) {
    case LinhaDaConta::abrir: return "Abrir o Zentrivo";
    case LinhaDaConta::cancelar: return "Cancelar";
    case LinhaDaConta::entrar: break;
    }
    return "Entrar no Velquora";
}

std::optional<LinhaDaConta> linhaDaContaDe(std::string_view titulo) {
    for (LinhaDaConta l : todasAsLinhasDaConta)
        if (rawValue(l) == titulo) return l;
    return std::nullopt;
}

LinhaDaConta linhaDaConta(bool conectada, bool entrando) {
    if (conectada) return LinhaDaConta::abrir;
    return entrando ? LinhaDaConta::cancelar : LinhaDaConta::entrar;
}

}  // namespace zentrivo::visual

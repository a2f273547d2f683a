/*
 * Blends two-theme colours channel by channel and serves the design tables by key. The mixing
 * touches no shared state. The colour and radius tables are function-local statics that are never
 * changed after their first use, so callers may keep the references they get.
 */
#include "Visual/Desenho/Tokens.hpp"

#include <cmath>

namespace zentrivo::visual {

namespace {

// `peso` is the share of `a`; `b` gets the rest. Mixing 0xFF0000 with 0x0000FF at 0.25 gives red
// round(63.75) = 64 and blue round(191.25) = 191, so 0x4000BF. Bits above the low 24 are dropped.
std::uint32_t misturar(std::uint32_t a, std::uint32_t b, double peso) {
    std::uint32_t r = 0;
    for (int deslocamento : {16, 8, 0}) {
        double ca = (a >> deslocamento) & 0xFF;
        double cb = (b >> deslocamento) & 0xFF;
        double c = std::round(peso * ca + (1 - peso) * cb);
        // Written as a negation so that a NaN weight also lands on 0; `c < 0` would let NaN
        // through to the integer cast, which is undefined for it.
        if (!(c >= 0)) c = 0;
        // A weight outside 0 to 1 can overshoot, and a channel above 255 would spill into its
        // neighbour when shifted.
        if (c > 255) c = 255;
        r |= static_cast<std::uint32_t>(c) << deslocamento;
    }
    return r;
}

}  // namespace

// Each theme is mixed only with its own counterpart, so light and dark values never blend.
CorTema CorTema::misturada(CorTema outra, double peso) const noexcept {
    return CorTema{misturar(claro, outra.claro, peso), misturar(escuro, outra.escuro, peso)};
}

const std::map<std::string, CorTema, std::less<>>& Tokens::cores() {
    static const std::map<std::string, CorTema, std::less<>> tabela{
        {"acento", CorTema::acento},
        {"acento-fundo", CorTema::acentoFundo},
        {"atencao", CorTema::atencao},
        {"atencao-fundo", CorTema::atencaoFundo},
        {"borda", CorTema::borda},
        {"borda-campo", CorTema::bordaCampo},
        {"borda-forte", CorTema::bordaForte},
        {"controle", CorTema::controle},
        {"divisor", CorTema::divisor},
        {"erro", CorTema::erro},
        {"erro-fundo", CorTema::erroFundo},
        {"erro-suave", CorTema::erroSuave},
        {"erro-vivo", CorTema::erroVivo},
        {"folha", CorTema::folha},
        {"fundo", CorTema::fundo},
        {"hover", CorTema::hover},
        {"linha", CorTema::linha},
        {"linha-funcional", CorTema::linhaFuncional},
        {"marca", CorTema::marca},
        {"modelo-1", CorTema::modelo1},
        {"modelo-2", CorTema::modelo2},
        {"modelo-3", CorTema::modelo3},
        {"modelo-4", CorTema::modelo4},
        {"modelo-5", CorTema::modelo5},
        {"neutro", CorTema::neutro},
        {"serie-1", CorTema::serie1},
        {"serie-2", CorTema::serie2},
        {"serie-3", CorTema::serie3},
        {"serie-4", CorTema::serie4},
        {"serie-5", CorTema::serie5},
        {"serie-6", CorTema::serie6},
        {"serie-7", CorTema::serie7},
        {"serie-8", CorTema::serie8},
        {"suave", CorTema::suave},
        {"sucesso", CorTema::sucesso},
        {"sucesso-fundo", CorTema::sucessoFundo},
        {"sucesso-vivo", CorTema::sucessoVivo},
        {"superficie", CorTema::superficie},
        {"terciario", CorTema::terciario},
        {"texto", CorTema::texto},
    };
    return tabela;
}

const std::map<std::string, double, std::less<>>& Tokens::raios() {
    static const std::map<std::string, double, std::less<>> tabela{
        {"campo", Raio::campo}, {"card", Raio::card}, {"folha", Raio::folha},
        {"modal", Raio::modal}, {"pilula", Raio::pilula},
    };
    return tabela;
}

std::optional<CorTema> Tokens::cor(std::string_view chave) {
    const auto& tabela = cores();
    // The transparent comparator `std::less<>` lets the view be looked up without building a
    // string.
    auto it = tabela.find(chave);
    if (it == tabela.end()) return std::nullopt;
    return it->second;
}

}  // namespace zentrivo::visual

/*
 * Decides whether updates are on, when they fall due, how versions compare and whether an offered
 * manifest is acceptable. Bytes go through lerManifesto, which checks only form and kinds, and the
 * result goes to recusa, which judges it against the running program. versaoNumerica is the single
 * reader of version texts, and both maisNova and recusa rest on it. Nothing here keeps state.
 */
#include "Nucleo/Atualizacao/Atualizacao.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Plataforma/Rede.hpp"

#include <algorithm>

namespace zentrivo::Atualizacao {

bool ligada(const nlohmann::json& info) {
    const auto ambiente = Json::texto(info, "AmbienteDoPortal");
    const auto portal = Json::texto(info, "EnderecoDoPortal");
    const auto feed = Json::texto(info, chaveDoFeed);
    if (!ambiente || *ambiente != "producao" || !portal || !feed) return false;
    return *feed == *portal + std::string(caminhoDoFeed);
}

Instante instalacao(Instante t) { return t + aviso; }

Instante adiada(Instante t) { return t + umDia; }

std::optional<std::vector<std::uint32_t>> versaoNumerica(std::string_view texto) {
    std::vector<std::uint32_t> grupos;
    for (;;) {
        const auto ponto = texto.find('.');
        const std::string_view grupo = texto.substr(0, ponto);
        // Nine digits give at most 999999999, which fits 32 bits, so the sum below can't overflow.
        // The empty test refuses "", "1..2" and "1.", whose last group is empty once the dot is
        // cut off.
        if (grupo.empty() || grupo.size() > 9) return std::nullopt;
        std::uint32_t n = 0;
        for (const char c : grupo) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<std::uint32_t>(c - '0');
        }
        grupos.push_back(n);
        if (ponto == std::string_view::npos) return grupos;
        texto.remove_prefix(ponto + 1);
    }
}

bool maisNova(std::string_view candidata, std::string_view atual) {
    const auto a = versaoNumerica(candidata);
    const auto b = versaoNumerica(atual);
    if (!a || !b) return false;
    const std::size_t n = std::max(a->size(), b->size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t x = i < a->size() ? (*a)[i] : 0;
        const std::uint32_t y = i < b->size() ? (*b)[i] : 0;
        // The first differing group decides: for "1.10.2" against "1.9", 1 equals 1, then 10 > 9
        // gives true. Equal versions run through the loop and give false.
        if (x != y) return x > y;
    }
    return false;
}

namespace {

bool hexadecimal(std::string_view s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace

std::optional<Manifesto> lerManifesto(std::string_view bytes) {
    const auto doc = Json::ler(bytes);
    if (!doc || !doc->is_object()) return std::nullopt;
    Manifesto m;
    // Pairs each key with the field it fills, so one loop handles all seven texts, and the first
    // missing one ends the reading.
    for (auto [chave, destino] : {std::pair{"app", &m.app},
                                  {"sistema", &m.sistema},
                                  {"arquitetura", &m.arquitetura},
                                  {"versao", &m.versao},
                                  {"versaoDeExibicao", &m.versaoDeExibicao},
                                  {"pacote", &m.pacote},
                                  {"sha256", &m.sha256}}) {
        auto t = Json::texto(*doc, chave);
        if (!t) return std::nullopt;
        *destino = std::move(*t);
    }
    const auto critica = Json::booleano(*doc, "critica");
    const auto tamanho = Json::inteiro(*doc, "tamanho");
    // A negative size is refused before the cast below, which would turn it into a huge number.
    // Zero passes here and is refused by recusa.
    if (!critica || !tamanho || *tamanho < 0 || !hexadecimal(m.sha256)) return std::nullopt;
    m.critica = *critica;
    m.tamanho = static_cast<std::uint64_t>(*tamanho);
    // Both letter cases are accepted above; storing one form lets the digest be compared as plain
    // text.
    std::transform(m.sha256.begin(), m.sha256.end(), m.sha256.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    return m;
}

// Gives the first reason that applies, so the order of the tests decides which text is logged.
std::optional<std::string> recusa(const Manifesto& m, std::string_view versaoAtual, std::string_view arquitetura) {
    if (m.app != "zentrivo") return "o manifesto é de outro aplicativo";
    if (m.sistema != "linux") return "o manifesto é de outro sistema";
    if (m.arquitetura != arquitetura) return "o manifesto é de outra arquitetura";
    // Comes before maisNova, which also gives false for an unreadable text and would report it as
    // not newer. An unreadable versaoAtual does end up with that reason.
    if (!versaoNumerica(m.versao)) return "a versão do manifesto não é legível";
    if (!maisNova(m.versao, versaoAtual)) return "a versão do manifesto não é mais nova que a instalada";
    if (!m.pacote.starts_with("https://") || !enderecoValido(m.pacote)) return "o pacote não é https";
    // The upper limit itself is accepted: 512 << 20 is 536870912 bytes, and one byte more is
    // refused.
    if (m.tamanho == 0 || m.tamanho > tamanhoMaximo) return "o tamanho do pacote está fora do limite";
    return std::nullopt;
}

}  // namespace zentrivo::Atualizacao

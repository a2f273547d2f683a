#include "Nucleo/Agentes/RodarAgente.hpp"

#include <string_view>

#include "Nucleo/Plataforma/Processo.hpp"

namespace zentrivo {
namespace {

// UTF-8 with repair: each maximal ill-formed subsequence becomes U+FFFD.
std::string textoDe(std::string_view s) {
    static constexpr std::string_view substituto = "\xEF\xBF\xBD";
    std::string r;
    r.reserve(s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            r += static_cast<char>(c);
            ++i;
            continue;
        }
        int tamanho = 0;
        unsigned char menor = 0x80, maior = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) tamanho = 2;
        else if (c == 0xE0) tamanho = 3, menor = 0xA0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) tamanho = 3;
        else if (c == 0xED) tamanho = 3, maior = 0x9F;
        else if (c == 0xF0) tamanho = 4, menor = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) tamanho = 4;
        else if (c == 0xF4) tamanho = 4, maior = 0x8F;
        std::size_t j = i + 1;
        bool inteiro = tamanho > 0;
        for (int k = 1; inteiro && k < tamanho; ++k, ++j) {
            if (j >= n) {
                inteiro = false;
                break;
            }
            const auto d = static_cast<unsigned char>(s[j]);
            if (d < (k == 1 ? menor : 0x80) || d > (k == 1 ? maior : 0xBF)) inteiro = false;
            if (!inteiro) break;
        }
        if (inteiro) {
            r.append(s.substr(i, static_cast<std::size_t>(tamanho)));
            i += static_cast<std::size_t>(tamanho);
        } else {
            r += substituto;
            i = j;
        }
    }
    return r;
}

std::string nomeDoPrograma(const std::filesystem::path& programa) {
    auto nome = programa.filename();
    if (nome.empty()) nome = programa.parent_path().filename();  // "/x/y/" names "y"
    return nome.string();
}

}  // namespace

SaidaDoAgente rodarAgente(const std::filesystem::path& programa, const std::vector<std::string>& argumentos,
                          const std::filesystem::path& em, const std::map<std::string, std::string>& ambiente,
                          const std::optional<std::string>& entrada, std::chrono::nanoseconds tempo) {
    Processo::Pedido pedido{
        .programa = programa,
        .argumentos = argumentos,
        .pasta = em,
        .ambiente = ambiente,
        .entrada = entrada,
        .capturar = true,
        .tempo = tempo,
        .novoGrupo = true,
    };
    Processo::Fim fim;
    try {
        fim = Processo::rodar(pedido);
    } catch (const ErroDoProcesso& e) {
        throw FalhaDoAgente(nomeDoPrograma(programa) + " não abriu: " + e.description());
    }
    return SaidaDoAgente{.codigo = fim.status(), .saida = textoDe(fim.saida), .erro = textoDe(fim.erro)};
}

}  // namespace zentrivo

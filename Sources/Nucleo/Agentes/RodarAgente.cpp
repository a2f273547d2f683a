#include "Nucleo/Agentes/RodarAgente.hpp"

#include <string_view>

#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Plataforma/Processo.hpp"

namespace zentrivo {
namespace {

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
    return SaidaDoAgente{.codigo = fim.status(), .saida = Texto::reparado(fim.saida), .erro = Texto::reparado(fim.erro)};
}

}  // namespace zentrivo

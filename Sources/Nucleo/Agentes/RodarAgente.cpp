#include "Nucleo/Agentes/RodarAgente.hpp"

#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Plataforma/Processo.hpp"

namespace zentrivo {
namespace {

// Valid output (the usual case) is moved, not copied: it may be hundreds of megabytes.
std::string textoDe(std::string&& bytes) {
    if (Texto::utf8Valido(bytes)) return std::move(bytes);
    return Texto::reparado(bytes);
}

std::string nomeDoPrograma(const std::filesystem::path& programa) {
    auto nome = programa.filename();
    if (nome.empty()) nome = programa.parent_path().filename();  // "/x/y/" names "y"
    return nome.string();
}

}  // namespace

SaidaDoAgente rodarAgente(const std::filesystem::path& programa, const std::vector<std::string>& argumentos,
                          const std::filesystem::path& em, const std::map<std::string, std::string>& ambiente,
                          const std::optional<std::string>& entrada, std::chrono::nanoseconds tempo,
                          std::stop_token parar) {
    Processo::Pedido pedido{
        .programa = programa,
        .argumentos = argumentos,
        .pasta = em,
        .ambiente = ambiente,
        .entrada = entrada,
        .capturar = true,
        .tempo = tempo,
        .novoGrupo = true,
        .parar = std::move(parar),
    };
    Processo::Fim fim;
    try {
        fim = Processo::rodar(pedido);
    } catch (const ErroDoProcesso& e) {
        throw FalhaDoAgente(nomeDoPrograma(programa) + " não abriu: " + e.description());
    }
    if (fim.interrompido) throw FalhaDoAgente(nomeDoPrograma(programa) + " interrompido");
    return SaidaDoAgente{.codigo = fim.status(), .saida = textoDe(std::move(fim.saida)), .erro = textoDe(std::move(fim.erro))};
}

}  // namespace zentrivo

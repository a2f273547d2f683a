/*
 * Turns a tool's situation into its raw text and its sentence for people, and reads the raw text
 * back by trying every value of todasAsSituacoes through rawValue, so a situation left out of that
 * array could be written but never read.
 */
#include "Nucleo/Assistente/RegistrosDoAssistente.hpp"

namespace zentrivo {

std::string_view rawValue(SituacaoDaFerramenta situacao) {
    switch (situacao) {
    case SituacaoDaFerramenta::pronta: return "pronta";
    case SituacaoDaFerramenta::semLogin: return "sem-login";
    case SituacaoDaFerramenta::naoInstalada: return "nao-instalada";
    case SituacaoDaFerramenta::naoLiberada: return "nao-liberada";
    }
    // Reached only by a value outside the four enumerators, such as one made by a cast.
    return {};
}

std::optional<SituacaoDaFerramenta> situacaoDe(std::string_view texto) {
    for (auto situacao : todasAsSituacoes) {
        if (rawValue(situacao) == texto) return situacao;
    }
    return std::nullopt;
}

std::string_view frase(SituacaoDaFerramenta situacao) {
    switch (situacao) {
    case SituacaoDaFerramenta::pronta: return "Pronta";
    case SituacaoDaFerramenta::semLogin: return "Falta entrar na sua conta";
    case SituacaoDaFerramenta::naoInstalada: return "Não instalada";
    case SituacaoDaFerramenta::naoLiberada: return "Não liberada neste projeto";
    }
    return {};
}

}  // namespace zentrivo

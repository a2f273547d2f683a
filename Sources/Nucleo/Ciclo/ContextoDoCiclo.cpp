#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"

#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"

#include <set>

namespace zentrivo {

std::optional<std::string> ContextoDoCiclo::link(std::string_view chave) const {
    if (regras.site.empty()) return std::nullopt;
    std::string_view site = regras.site;
    if (site.ends_with('/')) site.remove_suffix(1);
    return std::string(site) + "/browse/" + std::string(chave);
}

std::string ContextoDoCiclo::fila(std::string_view preferida, std::string_view ou) const {
    std::set<std::string> doProjeto;
    for (const std::string& nome : jira->statusDoProjeto()) doProjeto.insert(Texto::normalizadoParaComparar(nome));
    if (const auto it = regras.status.find(std::string(preferida)); it != regras.status.end()) {
        // A name that normalises to nothing matches nothing.
        const std::string normal = Texto::normalizadoParaComparar(it->second);
        if (!normal.empty() && doProjeto.contains(normal)) return it->second;
    }
    if (const auto it = regras.status.find(std::string(ou)); it != regras.status.end()) return it->second;
    throw ErroDoCiclo::semStatus(ou);
}

}  // namespace zentrivo

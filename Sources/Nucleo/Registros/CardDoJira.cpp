#include "Nucleo/Registros/CardDoJira.hpp"

#include "Nucleo/Base/Texto.hpp"

#include <map>

namespace zentrivo {

std::optional<std::string> CardDoJira::areaComDono(const std::vector<std::string>& areas) const {
    std::map<std::string, std::string> porNome;
    for (const std::string& area : areas) {
        std::string n = Texto::normalizadoParaComparar(area);
        if (!n.empty()) porNome[std::move(n)] = area;
    }
    if (porNome.empty()) return std::nullopt;
    for (const auto* lista : {&etiquetas, &componentes}) {
        for (const std::string& nome : *lista) {
            if (auto it = porNome.find(Texto::normalizadoParaComparar(nome)); it != porNome.end()) return it->second;
        }
    }
    return std::nullopt;
}

}  // namespace zentrivo

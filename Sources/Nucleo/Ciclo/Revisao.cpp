#include "Nucleo/Ciclo/Revisao.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Regex.hpp"

namespace zentrivo::Revisao {

std::string texto(const nlohmann::json* valor) noexcept { return Json::comoTexto(valor); }

std::string linkDoFigma(const CardCompleto& card) {
    // Only figma.com itself or a subdomain: a host that merely contains "figma." (figma.example.net)
    // would show people someone else's page as the design.
    static const Regex link(R"(https://(?:[\w-]+\.)*figma\.com(?:[/?#]\S*)?(?=[),.]*(?:\s|$)))");
    std::vector<const std::string*> candidatos;
    for (auto it = card.comentarios.rbegin(); it != card.comentarios.rend(); ++it) {
        if (it->texto.find("agente UX") != std::string::npos) candidatos.push_back(&it->texto);
    }
    candidatos.push_back(&card.card.descricao);
    for (const std::string* candidato : candidatos) {
        const auto achado = link.primeiro(*candidato);
        if (!achado) continue;
        std::string r = candidato->substr(achado->inicio, achado->fim - achado->inicio);
        while (!r.empty() && (r.back() == ')' || r.back() == '.' || r.back() == ',')) r.pop_back();
        return r;
    }
    return {};
}

}  // namespace zentrivo::Revisao

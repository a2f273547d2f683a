#include "Nucleo/Registros/Ferramenta.hpp"

#include "Nucleo/Base/Json.hpp"

namespace zentrivo {

std::string_view rawValue(Ferramenta ferramenta) {
    switch (ferramenta) {
        case Ferramenta::claude: return "claude";
        case Ferramenta::grok: return "grok";
        case Ferramenta::codex: return "codex";
    }
    return {};
}

std::optional<Ferramenta> ferramentaDe(std::string_view texto) {
    for (auto ferramenta : todasAsFerramentas) {
        if (rawValue(ferramenta) == texto) return ferramenta;
    }
    return std::nullopt;
}

std::string_view nome(Ferramenta ferramenta) {
    switch (ferramenta) {
        case Ferramenta::claude: return "Claude Code";
        case Ferramenta::grok: return "Grok Build";
        case Ferramenta::codex: return "Codex";
    }
    return {};
}

nlohmann::json paraJson(Ferramenta ferramenta) { return std::string(rawValue(ferramenta)); }

Ferramenta ferramentaDeJson(const nlohmann::json& json) {
    const auto texto = Json::texto(json);
    const auto ferramenta = texto ? ferramentaDe(*texto) : std::nullopt;
    if (!ferramenta) throw Json::ErroDeJson("ferramenta desconhecida");
    return *ferramenta;
}

}  // namespace zentrivo

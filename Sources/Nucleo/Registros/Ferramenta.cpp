#include "Nucleo/Registros/Ferramenta.hpp"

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

}  // namespace zentrivo

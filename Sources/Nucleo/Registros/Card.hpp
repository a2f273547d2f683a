#pragma once

#include "Nucleo/Base/Instante.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo {

// A card row of the history (not the card shown on screen). The three Jira times are kept as
// the text Jira gave; `lidoEm` is ours.
struct Card {
    std::string chave{};
    std::optional<std::string> titulo{};
    std::optional<std::string> tipo{};
    std::optional<std::string> status{};
    std::vector<std::string> etiquetas{};
    std::vector<std::string> componentes{};
    std::optional<std::string> area{};
    std::optional<std::string> criador{};
    std::optional<std::string> criadoEm{};
    std::optional<std::string> atualizadoJira{};
    std::optional<std::string> concluidoEm{};
    std::optional<std::string> link{};
    std::optional<Instante> lidoEm{};
    std::optional<std::string> projeto{};
    std::optional<std::string> portal{};

    // The final status words, lower case and without accents.
    static constexpr std::array<std::string_view, 4> finais{"feito", "concluido", "done", "cancelado"};

    // Absent without a status; otherwise whether the status, with diacritics folded, lower-cased
    // and trimmed of blanks and tabs (line feeds kept), is not one of `finais`.
    std::optional<bool> aberto() const;

    bool operator==(const Card&) const = default;
};

// The one rule for card keys, checked before a key goes into a folder name, a git ref or a
// URL path: an upper-case ASCII letter, then upper-case letters, digits or "_", a "-" and
// ASCII digits ("AB-12", "A_B2-30"). Keys come from Jira and from people's chat replies.
bool ehChaveDeCard(std::string_view chave) noexcept;

}  // namespace zentrivo

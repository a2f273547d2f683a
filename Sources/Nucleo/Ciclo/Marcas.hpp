#pragma once

#include <string>
#include <string_view>

namespace zentrivo {

// Outside text (chat replies, agent answers, card text) made safe to paste into the machine's
// own Jira comments and cards: every "[ztv-" in any letter case becomes "[ztv_" with the same
// letters, so the cycle never reads it back as one of its markers. Nothing else changes.
// Every outside text the cycle writes into Jira goes through here.
std::string neutralizarMarcas(std::string_view texto);

}  // namespace zentrivo

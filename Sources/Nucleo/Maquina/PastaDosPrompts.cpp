/*
 * Lists the entries of the projects folder, sorts them by name and returns the first "prompts"
 * path found, so the choice does not depend on directory order.
 */
#include "Nucleo/Maquina/PastaDosPrompts.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace zentrivo {

std::optional<std::filesystem::path> pastaDosPrompts(const std::optional<std::filesystem::path>& projetos) {
    if (!projetos) return std::nullopt;
    std::error_code erro;
    std::vector<std::string> nomes;
    for (std::filesystem::directory_iterator item(*projetos, erro), fim; !erro && item != fim; item.increment(erro))
        nomes.push_back(item->path().filename().string());
    // A listing that breaks off midway gives nothing, never a choice from partial names.
    if (erro) return std::nullopt;
    // Byte order, as the names are compared elsewhere.
    std::sort(nomes.begin(), nomes.end());
    for (const std::string& nome : nomes) {
        const std::filesystem::path prompts = *projetos / nome / "prompts";
        if (std::filesystem::exists(prompts, erro)) return prompts;
    }
    return std::nullopt;
}

}  // namespace zentrivo

#pragma once

#include <filesystem>
#include <optional>

namespace zentrivo {

// The prompt folder of the install tree's "projetos" folder (share/velquora-zentrivo/projetos):
// of its entries sorted by name, the first one's "prompts" that exists. None without a folder,
// when the folder cannot be listed, or when no entry has one.
std::optional<std::filesystem::path> pastaDosPrompts(const std::optional<std::filesystem::path>& projetos);

}  // namespace zentrivo

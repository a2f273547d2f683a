#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zentrivo::teste {

// The query items of an address, in order, percent-decoded.
std::vector<std::pair<std::string, std::string>> itensDaUrl(const std::string& url);

}  // namespace zentrivo::teste

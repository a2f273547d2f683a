#pragma once

#include <map>
#include <string>

namespace zentrivo {

// The program's own environment as it is now (entries without a name or "=" left out). Read
// once by the composition root and handed to what starts children from it; nothing else reads
// `environ`.
std::map<std::string, std::string> ambienteDoProcesso();

}  // namespace zentrivo

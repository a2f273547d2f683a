/*
 * Copies the process environment into a map, splitting each entry at its first "=".
 */
#include "Nucleo/Plataforma/AmbienteDoProcesso.hpp"

#include <string_view>

extern char** environ;

namespace zentrivo {

std::map<std::string, std::string> ambienteDoProcesso() {
    std::map<std::string, std::string> r;
    for (char** e = environ; e && *e; ++e) {
        std::string_view s(*e);
        auto i = s.find('=');
        if (i == std::string_view::npos || i == 0) continue;
        // "A=b=c" gives "b=c" under "A"; for a repeated name, emplace keeps the first.
        r.emplace(std::string(s.substr(0, i)), std::string(s.substr(i + 1)));
    }
    return r;
}

}  // namespace zentrivo

#pragma once

#include <map>
#include <string>

namespace zentrivo {

// The cycle of one machine on one project.
class Ciclo {
public:
    // The default event recorder of the cycle's context: one log entry, category "ciclo", with
    // the event name in clear and the fields (see `campos`) as private data. Cycle events stay
    // on the machine. Never fails.
    static void log(const std::string& evento, const std::map<std::string, std::string>& campos) noexcept;

    // The fields of an event as logged: "name=value" in name order, each value cut to its
    // first 300 characters (names are not cut), joined with single blanks.
    static std::string campos(const std::map<std::string, std::string>& campos);
};

}  // namespace zentrivo

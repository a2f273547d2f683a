#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// A 128-bit universally unique identifier.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A new random (version 4, RFC 4122 variant) identifier from the secure random source;
    // throws Erro if that source fails.
    static Uuid novo();

    // Reads "8-4-4-4-12" hexadecimal text, upper or lower case; nothing for any other text.
    static std::optional<Uuid> deTexto(std::string_view texto);

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": upper case, as the platform writes it (callers
    // lower-case it where a lower-case form is wanted).
    std::string texto() const;

    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;
};

}  // namespace zentrivo

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The login item: an XDG autostart entry that starts the program's stable launcher when the
// person logs in. An entry the person switched off is theirs and is never rewritten.
namespace zentrivo::ItemDeLogin {

inline constexpr std::string_view identificador = "br.com.brelvanto.velquora.zentrivo";

// "${XDG_CONFIG_HOME:-~/.config}/autostart/br.com.brelvanto.velquora.zentrivo.desktop" (a
// relative XDG_CONFIG_HOME is ignored); nothing without a home folder.
std::optional<std::filesystem::path> arquivo();

enum class Situacao {
    registrado,           // written now (it was missing, unreadable as ours or pointed elsewhere)
    jaRegistrado,         // already enabled and pointing at `lancador`: left as it is
    desligadoPelaPessoa,  // "Hidden=true" or "X-GNOME-Autostart-enabled=false": left byte for byte
};

// Registers `lancador` (the stable launcher, never a versioned tree or the build tree) unless the
// entry is already enabled for it or the person switched it off. Writes atomically; throws
// std::filesystem::filesystem_error when the entry cannot be written, and Erro for a launcher
// path holding control characters.
Situacao registrar(const std::filesystem::path& lancador);
Situacao registrar(const std::filesystem::path& lancador, const std::filesystem::path& entrada);

// The Exec value that runs `programa`: the path in double quotes with `"`, `` ` ``, `$` and `\`
// escaped by a backslash, "%" doubled (field codes), then backslashes escaped again for the
// entry's string value.
std::string exec(const std::filesystem::path& programa);

// The entry's whole text for `lancador`.
std::string conteudo(const std::filesystem::path& lancador);

}  // namespace zentrivo::ItemDeLogin

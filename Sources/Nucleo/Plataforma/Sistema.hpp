#pragma once

#include <optional>
#include <string>

// What the operating system tells about this computer.
namespace zentrivo::Sistema {

// This computer's host name (gethostname, at most 256 bytes, up to the first zero byte; the
// kernel's node name when that fails), invalid UTF-8 replaced by U+FFFD. Never fails.
std::string nomeDoHost() noexcept;

// The kernel release as uname reports it ("6.1.0-18-amd64"); empty when unknown.
std::string versaoDoKernel() noexcept;

// The hardware name as uname reports it ("x86_64", "aarch64"); empty when unknown.
std::string arquitetura() noexcept;

// This process's user as the user database records it (getpwuid_r); nothing when it has no
// entry. A field the entry lacks is empty.
struct Usuario {
    std::string login;
    std::string pastaPessoal;
};
std::optional<Usuario> usuario();

}  // namespace zentrivo::Sistema

#pragma once

#include <string>

// What the operating system tells about this computer.
namespace zentrivo::Sistema {

// This computer's host name (gethostname, at most 256 bytes, up to the first zero byte; the
// kernel's node name when that fails), invalid UTF-8 replaced by U+FFFD. Never fails.
std::string nomeDoHost() noexcept;

// The kernel release as uname reports it ("6.1.0-18-amd64"); empty when unknown.
std::string versaoDoKernel() noexcept;

}  // namespace zentrivo::Sistema

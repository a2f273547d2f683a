#pragma once

#include "Nucleo/Base/Erro.hpp"

#include <cstdint>
#include <filesystem>
#include <stop_token>

// The update package: a tar archive in ustar form, compressed with xz (".tar.xz"), unpacked in
// process. Only regular files and folders are accepted: no links, devices or extended headers,
// no absolute names and no ".." parts, no member given twice. Files keep their owner's
// execute bit and nothing else of their mode (0755 or 0644); folders are 0755.
namespace zentrivo::Pacote {

// Limits against a package that expands without end.
inline constexpr std::uint64_t bytesMaximos = std::uint64_t{2} << 30;
inline constexpr std::size_t membrosMaximos = 100000;

// Unpacks `arquivo` into `destino`, a folder that must exist and be empty. Throws Erro with the
// reason on any refused member, damaged archive or limit, leaving what was written for the
// caller to remove; a stop ends it the same way.
void desempacotar(const std::filesystem::path& arquivo, const std::filesystem::path& destino, std::stop_token parar = {});

}  // namespace zentrivo::Pacote

#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Nucleo/Agentes/RegistrosDoAgente.hpp"

namespace zentrivo {

// Runs one agent tool (or its login check) as the leader of a new process group, with exactly
// `argumentos`, the working folder `em` and the environment `ambiente`; `entrada` goes to its
// standard input (absent: /dev/null). At `tempo` after the start, a child that still runs or
// whose standard output is still held open is killed with its whole group and the result has
// no `codigo`. Both outputs are decoded as UTF-8, invalid sequences replaced by U+FFFD.
//
// A stop of `parar` kills the group at once, like the time limit.
//
// Throws FalhaDoAgente ("<program name> não abriu: <system error>", empty usage) when the
// program cannot be started, and FalhaDoAgente ("<program name> interrompido") when `parar`
// stopped the run (or was stopped before it); every other outcome is a normal result.
SaidaDoAgente rodarAgente(const std::filesystem::path& programa, const std::vector<std::string>& argumentos,
                          const std::filesystem::path& em, const std::map<std::string, std::string>& ambiente,
                          const std::optional<std::string>& entrada, std::chrono::nanoseconds tempo,
                          std::stop_token parar = {});

}  // namespace zentrivo

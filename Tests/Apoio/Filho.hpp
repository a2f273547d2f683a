#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrivo::teste {

struct SaidaDoFilho {
    int status = -1;  // exit status, or -1 when killed by a signal
    std::string saida;
    std::string erro;
};

// Runs a program directly (no shell) with exactly the given environment, feeding `entrada`
// on stdin; for tests that check programs from outside.
SaidaDoFilho rodarFilho(const std::vector<std::string>& argv, const std::map<std::string, std::string>& ambiente,
                        const std::string& entrada = "", const std::optional<std::string>& pasta = std::nullopt);

}  // namespace zentrivo::teste

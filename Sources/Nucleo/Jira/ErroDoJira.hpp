#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Nucleo/Base/Erro.hpp"

namespace zentrivo {

// Every Jira failure. `codigo` is the HTTP status that caused it, absent when no HTTP answer did.
class ErroDoJira : public Erro {
public:
    ErroDoJira(std::optional<std::int64_t> status, std::string descricao)
        : Erro(std::move(descricao)), codigo(status) {}

    std::optional<std::int64_t> codigo;

    bool operator==(const ErroDoJira& outro) const {
        return codigo == outro.codigo && description() == outro.description();
    }
};

}  // namespace zentrivo

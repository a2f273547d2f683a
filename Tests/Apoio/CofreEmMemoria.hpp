#pragma once

#include "Nucleo/Plataforma/Cofre.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zentrivo::teste {

// The secret store for tests of the parts that use one: same contract as the system store
// (an empty value reads as nothing, removing an absent item does nothing), kept in memory.
class CofreEmMemoria final : public Cofre {
public:
    void guardar(std::string_view nome, std::string_view valor) override;
    std::optional<std::string> obter(std::string_view nome) noexcept override;
    void apagar(std::string_view nome) noexcept override;

    // Everything stored, empty values included.
    std::map<std::string, std::string, std::less<>> itens() const;

    // While set, guardar fails as a locked store does: it throws
    // "o cofre não gravou NOME (-1)" and keeps the previous value.
    void recusarGravacoes(bool recusar);

private:
    mutable std::mutex trava_;
    std::map<std::string, std::string, std::less<>> itens_;
    bool recusar_ = false;
};

}  // namespace zentrivo::teste

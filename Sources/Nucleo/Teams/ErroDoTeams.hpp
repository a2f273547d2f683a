#pragma once

#include "Nucleo/Base/Erro.hpp"

#include <string>
#include <utility>

namespace zentrivo {

// The one failure of the Teams client (and of the SharePoint writer). `loginNecessario` says
// the person must sign in to Microsoft again.
class ErroDoTeams : public Erro {
public:
    explicit ErroDoTeams(std::string descricao, bool loginNecessario = false)
        : Erro(std::move(descricao)), loginNecessario_(loginNecessario) {}

    bool loginNecessario() const noexcept { return loginNecessario_; }

    bool operator==(const ErroDoTeams& outro) const {
        return description() == outro.description() && loginNecessario_ == outro.loginNecessario_;
    }

private:
    bool loginNecessario_;
};

}  // namespace zentrivo

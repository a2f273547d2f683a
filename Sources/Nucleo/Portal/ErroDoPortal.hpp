#pragma once

#include "Nucleo/Base/Erro.hpp"

#include <optional>
#include <string>
#include <utility>

namespace zentrivo {

// The failure of every Portal call. `codigo` is the HTTP status (none for failures without
// one); `mensagem` a Portuguese sentence or the Portal's own message; `espera` the Portal's
// wait hint, filled only by clients that read "Retry-After". The text form is `mensagem`
// alone without a status, else the status, one blank and `mensagem`.
class ErroDoPortal : public Erro {
public:
    explicit ErroDoPortal(std::string mensagem, std::optional<long> codigo = std::nullopt,
                          std::optional<std::string> espera = std::nullopt)
        : Erro(codigo ? std::to_string(*codigo) + " " + mensagem : mensagem),
          codigo_(codigo),
          mensagem_(std::move(mensagem)),
          espera_(std::move(espera)) {}

    const std::optional<long>& codigo() const noexcept { return codigo_; }
    const std::string& mensagem() const noexcept { return mensagem_; }
    const std::optional<std::string>& espera() const noexcept { return espera_; }

    bool operator==(const ErroDoPortal& outro) const {
        return codigo_ == outro.codigo_ && mensagem_ == outro.mensagem_ && espera_ == outro.espera_;
    }

private:
    std::optional<long> codigo_;
    std::string mensagem_;
    std::optional<std::string> espera_;
};

}  // namespace zentrivo

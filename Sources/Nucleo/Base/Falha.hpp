#pragma once

#include "Nucleo/Base/Erro.hpp"

#include <exception>
#include <string>

namespace zentrivo {

// The text of any failure for people and logs: a core error's sentence, another exception's
// text, else "falha desconhecida". Never throws.
inline std::string textoDaFalha(std::exception_ptr falha) noexcept {
    try {
        try {
            std::rethrow_exception(falha);
        } catch (const Erro& erro) {
            return erro.description();
        } catch (const std::exception& erro) {
            return erro.what();
        } catch (...) {
        }
        return "falha desconhecida";
    } catch (...) {
        return {};
    }
}

}  // namespace zentrivo

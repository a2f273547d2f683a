#pragma once

#include "Nucleo/Plataforma/Cofre.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// The user's secret store through the Secret Service (libsecret): items of our own schema, with
// the attributes `service` (prefix + item name) and `account` (the login name, set only when the
// item is created), written to the default collection. Lookups, updates and removals match on the
// schema and `service` only, whatever the account; items of other programs are never touched.
//
// The value travels only as the item's secret: never in its label or attributes, which any
// program of the same user can list. There is no fallback: without a Secret Service (or with the
// keyring locked and nobody to unlock it) `guardar` throws and `obter` gives nothing.
//
// Holds nothing but the prefix; safe to use from any thread. A call on a locked keyring may open
// the desktop's unlock prompt and wait for the person, so never call it while holding a lock.
class CofreDoSistema final : public Cofre {
public:
    // The schema name stored in each item's "xdg:schema" attribute.
    static constexpr std::string_view esquema = "br.com.brelvanto.velquora.zentrivo.Senha";

    // The application uses the empty prefix, so an item's `service` is exactly its name.
    explicit CofreDoSistema(std::string prefixo = {}) : prefixo_(std::move(prefixo)) {}

    const std::string& prefixo() const noexcept { return prefixo_; }

    // Throws ErroDoCofre "o cofre não gravou NOME (CÓDIGO)", the code being the failure's code.
    void guardar(std::string_view nome, std::string_view valor) override;
    std::optional<std::string> obter(std::string_view nome) noexcept override;
    void apagar(std::string_view nome) noexcept override;

private:
    std::string prefixo_;
};

}  // namespace zentrivo

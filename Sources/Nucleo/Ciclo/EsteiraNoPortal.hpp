#pragma once

#include "Nucleo/Ciclo/Esteira.hpp"
#include "Nucleo/Registros/CardDoJira.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrivo {

// The Portal's integration API as the story pipeline calls it. The machine implements it with
// its Portal address, credential and transport.
class PortalDaEsteira {
public:
    using Consulta = std::vector<std::pair<std::string, std::string>>;

    virtual ~PortalDaEsteira() = default;

    // One call: the method, the path below the integration API (beginning with "/", its
    // segments already encoded), the query items and the optional JSON body. Returns the
    // answer object (empty when the body holds no object); throws the Portal's failure for a
    // refusal or when no answer arrives.
    virtual nlohmann::json pedir(std::string_view metodo, std::string_view caminho, const Consulta& consulta,
                                 const std::optional<std::string>& corpo, std::stop_token parar) = 0;
};

// The story pipeline's side of the Portal for one project: fetches the story cards and posts
// each outcome back. A value; copies share the Portal.
class EsteiraNoPortal {
public:
    static constexpr std::int64_t limitePadrao = 10;
    // Outgoing bounds: characters counted in UTF-16 code units, the body in bytes.
    static constexpr std::size_t limiteDoMotivo = 300;
    static constexpr std::size_t limiteDaHistoria = 28000;
    static constexpr std::size_t limiteDoParecer = 4000;
    static constexpr std::size_t limiteDoCorpo = 65536;

    // `projeto` is kept trimmed of white space and line breaks. Throws std::invalid_argument
    // without a Portal.
    EsteiraNoPortal(std::shared_ptr<PortalDaEsteira> portal, std::string_view projeto);

    const std::string& projeto() const noexcept { return projeto_; }

    // The story cards the Portal offers, at most `limite` clamped to 1..20, in its order; cards
    // without a valid key are left out. Throws the Portal's failure.
    std::vector<CardCompleto> historias(std::int64_t limite, std::stop_token parar = {}) const;

    // Posts one outcome; returns the Portal's "resultado" (empty when it gave none). Throws
    // ErroDoCiclo for a key that is not a card key (before any request), else the Portal's
    // failure.
    std::string entregar(const Esteira::Resultado& resultado, std::stop_token parar = {}) const;

    // `historias(limitePadrao)` and `entregar` on a copy of this value, in the shapes the
    // batch takes.
    Esteira::Buscar buscar(std::stop_token parar = {}) const;
    Esteira::Entregar devolver(std::stop_token parar = {}) const;

    // A story card from the Portal's object; none without a text "chave" that is a card key.
    static std::optional<CardCompleto> card(const nlohmann::json& objeto);

    // `texto` trimmed, then its whole characters from the start while their UTF-16 length stays
    // within `unidades` and their UTF-8 length within `bytes`, trimmed again.
    static std::string cortar(std::string_view texto, std::size_t unidades,
                              std::optional<std::size_t> bytes = std::nullopt);

    // The delivery body: compact JSON, sorted keys, plain "/"; a ready story's body is kept
    // within 65536 bytes by shortening the story.
    static std::string corpo(const Esteira::Resultado& resultado);

private:
    std::string caminho() const;

    std::shared_ptr<PortalDaEsteira> portal_;
    std::string projeto_;
};

}  // namespace zentrivo

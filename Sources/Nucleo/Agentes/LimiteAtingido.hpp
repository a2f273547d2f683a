#pragma once

#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zentrivo {

// A tool reported a usage or rate limit. `retomada` is when it may run again, absent when the
// tool's text gave no reset time that could be read. Carries no usage of the run.
class LimiteAtingido : public Erro {
public:
    LimiteAtingido(Ferramenta qual, std::optional<Instante> quando, std::string descricao)
        : Erro(std::move(descricao)), ferramenta(qual), retomada(quando) {}

    Ferramenta ferramenta;
    std::optional<Instante> retomada;
};

namespace agentes {

// Month abbreviations as the tools write them; position + 1 is the month number.
inline constexpr std::array<std::string_view, 12> meses{"jan", "feb", "mar", "apr", "may", "jun",
                                                        "jul", "aug", "sep", "oct", "nov", "dec"};

// A limit found in a text, with its reset moment when one could be read.
struct LimiteDetectado {
    std::optional<Instante> retomada;

    bool operator==(const LimiteDetectado&) const = default;
};

// Whether `texto` reports a usage or rate limit; when it does, the reset moment read from it
// (`retomada`). `fuso` is the zone of reset times written without one.
std::optional<LimiteDetectado> detectarLimite(std::string_view texto, Instante agora, const Fuso& fuso);

// The reset moment a text announces ("resets 3pm (Europe/Lisbon)", "resets Mon 9am",
// "resets Jan 5 at 3pm"): the next such wall-clock time after `agora`, plus two minutes, at
// most seven days ahead. Nothing when the text has no reset phrase or the date is impossible.
std::optional<Instante> retomada(std::string_view texto, Instante agora, const Fuso& fuso);

}  // namespace agentes
}  // namespace zentrivo

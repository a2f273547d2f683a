#pragma once

#include "Nucleo/Registros/Ferramenta.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zentrivo {

// What the machine knows of one agent tool. `login`: true when its login-status command ended
// with 0; false for another status, the time limit or a failed start; absent when no check was
// made (not installed, or the tool has no such command).
struct FerramentaLocal {
    bool instalada = false;
    std::optional<bool> login{};

    bool operator==(const FerramentaLocal&) const = default;
};

// How one tool stands in the setup assistant.
enum class SituacaoDaFerramenta { pronta, semLogin, naoInstalada, naoLiberada };

inline constexpr std::array<SituacaoDaFerramenta, 4> todasAsSituacoes{
    SituacaoDaFerramenta::pronta, SituacaoDaFerramenta::semLogin, SituacaoDaFerramenta::naoInstalada,
    SituacaoDaFerramenta::naoLiberada};

// "pronta", "sem-login", "nao-instalada", "nao-liberada".
std::string_view rawValue(SituacaoDaFerramenta situacao);
// One of the four raw values, byte for byte; anything else gives none.
std::optional<SituacaoDaFerramenta> situacaoDe(std::string_view texto);
// The sentence people read.
std::string_view frase(SituacaoDaFerramenta situacao);

// A tool that should run agents but is not ready.
struct Pendencia {
    Ferramenta ferramenta = Ferramenta::claude;
    SituacaoDaFerramenta situacao = SituacaoDaFerramenta::naoInstalada;
    std::int64_t agentes = 0;

    bool operator==(const Pendencia&) const = default;
};

}  // namespace zentrivo

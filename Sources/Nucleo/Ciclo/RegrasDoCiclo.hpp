#pragma once

#include "Nucleo/Ciclo/Reserva.hpp"
#include "Nucleo/Registros/Papel.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo {

// The cycle rules of one machine and one project, derived once from the Portal's project
// configuration when the cycle is assembled; fixed while that cycle lives.
struct RegrasDoCiclo {
    // The pipeline stages, in order; `status` maps some of them to Jira status names.
    static constexpr std::array<std::string_view, 9> etapas{"fila",         "pendencia", "autorizacao", "pronto_dev", "dev",
                                                            "pronto_teste", "teste",     "validacao",   "feito"};

    std::string maquina{};                      // the host name; shown to people
    std::string site{};                         // Jira site address, for browse links
    std::map<std::string, std::string> status{};  // stage key -> Jira status name; "fila" always present
    std::vector<std::string> tiposForaDaFila{};   // issue types the cycle never takes
    std::vector<std::string> areasComDono{};      // areas with an owner of their own
    std::optional<std::string> etiquetaUX{};      // the label of screen cards
    std::int64_t validadeReservaMin = 90;
    std::chrono::milliseconds esperaDaReserva{3000};  // also between the two checks of stranded cards
    std::int64_t pausaPadraoMin = 30;                 // a usage limit that names no end
    std::set<Papel> papeisDoCodex{Papel::analista, Papel::dev, Papel::ux, Papel::revisor, Papel::revisorUX};
    std::int64_t maxRevisoes = 3;  // review rejections before a card is parked
    std::string etiquetaImplementacao = "Geral";
    std::string instancia{};  // the installation id: sets this machine's owners apart from others of the same host name

    // The rules from the "jira" and "parametros" objects of the project configuration: the
    // nine "status_<stage>" texts (kept as given, empty ones ignored), "site",
    // "tipos_fora_da_fila", "areas_com_dono", "etiqueta_ux" (a value of another kind counts as
    // absent) and "ciclomaxrevisoes" (its text form read as a whole number of at least 1, else
    // 3). Nothing without a "fila" status.
    static std::optional<RegrasDoCiclo> de(std::string maquina, std::string instancia, const nlohmann::json& jira,
                                           const nlohmann::json& parametros);

    // The reservation owner of a holder of this machine (a slot name, or "respostas").
    DonoDaReserva dono(std::string_view titular) const { return DonoDaReserva::de(maquina, instancia, titular); }

    bool operator==(const RegrasDoCiclo&) const = default;
};

}  // namespace zentrivo

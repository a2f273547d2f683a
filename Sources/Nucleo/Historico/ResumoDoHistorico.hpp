#pragma once

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Historico/Valor.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrivo {

// The run history of the last few calendar days condensed into one value: totals and cost and
// time per day, stage, model, agent and card, plus the mean stay per Jira status. Computed on
// every request (Historico::resumo), never stored. Costs in US dollars, times in seconds
// (mediaHoras in hours). An absent optional means the group had no such value at all.
struct ResumoDoHistorico {
    struct Total {
        std::int64_t execucoes = 0;
        double custo = 0;
        double segundos = 0;
        std::int64_t cards = 0;                   // distinct card keys (runs without one not counted)
        std::optional<std::int64_t> falhas{};     // absent when the window has no run
        bool operator==(const Total&) const = default;
    };
    struct PorDia {
        std::string dia{};  // first 10 characters of the stored start, the recording zone's day
        std::string ferramenta{};
        std::optional<double> custo{};
        std::optional<double> segundos{};
        std::int64_t execucoes = 0;
        bool operator==(const PorDia&) const = default;
    };
    struct PorEtapa {
        std::string etapa{};
        std::int64_t execucoes = 0;
        std::optional<double> custo{};
        std::optional<double> segundos{};
        std::optional<double> mediaSegundos{};
        std::optional<std::int64_t> falhas{};
        bool operator==(const PorEtapa&) const = default;
    };
    struct PorModelo {
        std::string ferramenta{};
        std::string modelo{};  // "não informado" for runs without one
        std::int64_t execucoes = 0;
        std::optional<double> custo{};
        std::optional<double> segundos{};
        std::optional<std::int64_t> tokens{};
        std::optional<std::int64_t> falhas{};
        bool operator==(const PorModelo&) const = default;
    };
    struct PorAgente {
        std::string agente{};
        std::string ferramenta{};
        std::int64_t execucoes = 0;
        std::optional<double> custo{};
        std::optional<double> segundos{};
        std::optional<std::int64_t> falhas{};
        bool operator==(const PorAgente&) const = default;
    };
    struct DoCard {
        std::string chave{};
        std::optional<std::string> titulo{};  // this and the next three: absent without a card row
        std::optional<std::string> criador{};
        std::optional<std::string> status{};
        std::optional<std::string> link{};
        std::int64_t execucoes = 0;
        std::optional<double> custo{};
        std::optional<double> segundos{};
        std::optional<std::int64_t> tokens{};
        std::optional<std::int64_t> falhas{};
        bool operator==(const DoCard&) const = default;
    };
    struct TempoNoStatus {
        std::string status{};
        double mediaHoras = 0;  // not rounded
        std::int64_t passagens = 0;
        bool operator==(const TempoNoStatus&) const = default;
    };

    bool vazio = true;  // no run in the window
    std::int64_t dias = 0;
    std::string desde{};  // first day of the window, as dia() writes it
    Total total{};
    std::vector<PorDia> porDia{};  // ascending day
    std::vector<PorEtapa> porEtapa{};  // costliest first
    std::vector<PorModelo> porModelo{};  // costliest first
    std::vector<PorAgente> porAgente{};  // by agent label, then tool
    std::vector<DoCard> topCards{};  // ten costliest cards at most
    std::vector<TempoNoStatus> tempoPorStatus{};  // longest mean first

    ResumoDoHistorico() = default;

    // Builds the value from the statements' rows (totals row, then the rows of days, stages,
    // models, agents, cards, and the raw move rows), keeping each list's order. Columns are
    // read by the field's name in snake case; a null, missing or ill-typed column gives the
    // empty text, 0 or an absent value, never a failure.
    ResumoDoHistorico(std::int64_t numeroDeDias, std::string inicio, const Linha& linhaDoTotal,
                      const std::vector<Linha>& linhasPorDia, const std::vector<Linha>& linhasPorEtapa,
                      const std::vector<Linha>& linhasPorModelo, const std::vector<Linha>& linhasPorAgente,
                      const std::vector<Linha>& linhasDosCards, const std::vector<Linha>& movimentos);

    // The day label of an instant in a zone ("2026-03-28").
    static std::string dia(Instante instante, const Fuso& fuso);

    // The labels of the `dias` days from `desde` on, for the cost chart, whatever the machine's
    // zone. Empty when `desde` is not a valid year-month-day or `dias` is not positive.
    std::vector<std::string> diasDoGrafico() const;

    bool operator==(const ResumoDoHistorico&) const = default;
};

// Mean stay per status from move rows (columns chave, para, em) sorted by card and time:
// each consecutive pair of one card books the time between them to the status the first
// entered, when the stay ended on or after `desde`. Unreadable or reversed pairs are
// skipped. Statuses in first-booked order, then stably sorted by longest mean.
std::vector<ResumoDoHistorico::TempoNoStatus> tempoPorStatus(const std::vector<Linha>& movimentos, const std::string& desde);

// JSON forms: keys are the field names; absent optionals are left out.
nlohmann::json paraJson(const ResumoDoHistorico& resumo);
nlohmann::json paraJson(const ResumoDoHistorico::Total& linha);
nlohmann::json paraJson(const ResumoDoHistorico::PorDia& linha);
nlohmann::json paraJson(const ResumoDoHistorico::PorEtapa& linha);
nlohmann::json paraJson(const ResumoDoHistorico::PorModelo& linha);
nlohmann::json paraJson(const ResumoDoHistorico::PorAgente& linha);
nlohmann::json paraJson(const ResumoDoHistorico::DoCard& linha);
nlohmann::json paraJson(const ResumoDoHistorico::TempoNoStatus& linha);

// The reading of those forms for T = ResumoDoHistorico or one of its row types: a missing
// optional key (or null) is absent; a missing required key or a value of the wrong kind throws
// Json::ErroDeJson.
template <typename T>
T resumoDeJson(const nlohmann::json& json);

}  // namespace zentrivo

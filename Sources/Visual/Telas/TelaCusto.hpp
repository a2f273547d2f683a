#pragma once

#include "Nucleo/Historico/ResumoDoHistorico.hpp"
#include "Visual/Telas/Pagina.hpp"

#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrivo::visual {

class PorDia;

// The costs page: the period summary of this machine's run history (totals, cost per day and
// tool, per stage, agent and model, the costliest cards, the time in each status), or the
// failure of the history read. Updates in place from each new summary; an equal one changes
// nothing. Its one interaction opens a card's link, only an http or https address with a host.
class TelaCusto : public Pagina {
    Q_OBJECT

public:
    // One day of the chart: its "YYYY-MM-DD" label and one cost in US dollars per series.
    struct Dia {
        std::string dia{};
        std::array<double, 3> custos{};
        bool operator==(const Dia&) const = default;
    };

    // The tools of the chart's series, in series order, and the display names runs are matched by.
    static constexpr std::array<std::string_view, 3> series{"Claude Code", "Grok Build", "Codex"};

    // The days the chart draws: `porDia` costs (absent as 0) added up by day and series over
    // `diasDoGrafico()`; rows of other days or of any other tool text are left out.
    static std::vector<Dia> custoPorDia(const ResumoDoHistorico& resumo);

    // The address a card's link may open: an http or https URL with a host; nothing otherwise.
    static std::optional<QUrl> enderecoDoCard(const std::optional<std::string>& link);

    // Opens an address in the person's browser.
    using Abridor = std::function<void(const QUrl&)>;

    // Without `abrir`, links open through the desktop's default browser.
    TelaCusto(std::optional<ResumoDoHistorico> resumo, std::optional<std::string> erro, Abridor abrir = {},
              QWidget* pai = nullptr);
    ~TelaCusto() override;

    // Shows a new summary and failure in place; false (and nothing touched) when both are equal
    // to what is shown.
    bool definir(std::optional<ResumoDoHistorico> resumo, std::optional<std::string> erro);

    // The chart, for reading what it draws.
    PorDia* grafico() const;

private:
    struct Partes;
    void mostrar();

    std::optional<ResumoDoHistorico> resumo_;
    std::optional<std::string> erro_;
    Abridor abrir_;
    std::unique_ptr<Partes> partes_;
};

}  // namespace zentrivo::visual

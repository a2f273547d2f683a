/*
 * Turns a list of daily costs into a row of stacked columns over a fixed legend. `PorDia::definir`
 * takes the days, finds the largest daily total and hands it to the columns as their common scale.
 * A column keeps its cleaned amounts and works out pixel heights from them when it paints. The
 * scale and the columns both pass amounts through `valorDesenhavel`, so the total that sets the
 * scale and the totals drawn agree.
 */
#include "Visual/Telas/PorDia.hpp"

#include "Nucleo/Base/Formato.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/CorTema.hpp"
#include "Visual/Desenho/Fonte.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zentrivo::visual {

namespace {

// Indexed like `TelaCusto::series` and `Dia::custos`. The legend loop runs over `series.size()`,
// so this array needs at least that many entries.
const std::array<CorTema, 3> coresDasSeries{CorTema::modelo1, CorTema::modelo2, CorTema::modelo3};

// A 10-point rounded square of a series' colour.
class Amostra : public QWidget {
public:
    explicit Amostra(CorTema cor) : cor_(cor) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(retanguloArredondado(QRectF(rect()), 2), cor_.resolve());
    }

private:
    CorTema cor_;
};

QString texto(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// The finite test is what stops infinity, which would pass `> 0`; NaN fails either test.
double PorDia::valorDesenhavel(double custo) { return std::isfinite(custo) && custo > 0 ? custo : 0; }

ColunaDoDia::ColunaDoDia(QWidget* pai) : QWidget(pai) {
    instalarAcessibilidade();
    setFixedHeight(PorDia::altura);
    // Ignored makes the layout disregard the size hint, so the equal stretch factors alone share
    // out the width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(1);
}

void ColunaDoDia::definir(const TelaCusto::Dia& dia, double maximo) {
    std::array<double, 3> custos{};
    double total = 0;
    for (std::size_t i = 0; i < custos.size(); ++i) {
        custos[i] = PorDia::valorDesenhavel(dia.custos[i]);
        total += custos[i];
    }
    QString nome = texto(Formato::dia(dia.dia, false)) + ": " + texto(Formato::moeda(total));
    // Checked apart from the amounts: a new maximum from another day needs a repaint here but
    // leaves this column's text as it was.
    if (nome != accessibleName()) {
        setAccessibleName(nome);
        definirDica(*this, nome);
    }
    // Exact comparison works because the amounts were cleaned first; a NaN would differ from
    // itself and repaint on each call.
    if (custos != custos_ || maximo != maximo_) {
        custos_ = custos;
        maximo_ = maximo;
        update();
    }
}

// With a maximum of 7 and amounts 1, 1, 5 the boundaries are 25.7, 51.4 and 180, rounded to 26, 51
// and 180, so the parts are 26, 25 and 129. Rounding the parts one by one would give 26 + 26 + 129
// = 181.
std::array<int, 3> ColunaDoDia::alturas() const {
    // Each boundary is rounded from the running sum, so the day with the largest total reaches
    // exactly the full height and the three parts never add up to more.
    std::array<int, 3> r{};
    // Written as a negation so that NaN is refused along with 0, which is the maximum when no day
    // has a cost.
    if (!(maximo_ > 0)) return r;
    double soma = 0;
    int anterior = 0;
    for (std::size_t i = 0; i < custos_.size(); ++i) {
        soma += custos_[i];
        double y = soma * PorDia::altura / maximo_;
        // Huge amounts can overflow the product; `lround` must not receive an infinite or NaN
        // value.
        y = std::isfinite(y) ? std::clamp(y, 0.0, static_cast<double>(PorDia::altura)) : 0.0;
        int limite = static_cast<int>(std::lround(y));
        r[i] = std::max(0, limite - anterior);
        anterior = std::max(anterior, limite);
    }
    return r;
}

void ColunaDoDia::paintEvent(QPaintEvent*) {
    std::array<int, 3> a = alturas();
    int total = a[0] + a[1] + a[2];
    if (total == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    int base = height();
    // The clip covers the whole stack, so the outer corners are round while the seams between
    // series stay straight.
    p.setClipPath(retanguloArredondado(QRectF(0, base - total, width(), total), 3));
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == 0) continue;
        p.fillRect(QRect(0, base - a[i], width(), a[i]), coresDasSeries[i].resolve());
        base -= a[i];
    }
}

PorDia::PorDia(QWidget* pai) : QWidget(pai) {
    auto* coluna = new QVBoxLayout(this);
    coluna->setSpacing(10);
    coluna->setContentsMargins(0, 0, 0, 0);

    barras_ = new QWidget;
    barras_->setFixedHeight(altura);
    barras_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* linha = new QHBoxLayout(barras_);
    linha->setSpacing(3);
    linha->setContentsMargins(0, 0, 0, 0);
    coluna->addWidget(barras_);

    auto* legenda = new QHBoxLayout;
    legenda->setSpacing(16);
    for (std::size_t i = 0; i < TelaCusto::series.size(); ++i) {
        auto* entrada = new QHBoxLayout;
        entrada->setSpacing(6);
        entrada->addWidget(new Amostra(coresDasSeries[i]), 0, Qt::AlignVCenter);
        std::string_view nome = TelaCusto::series[i];
        entrada->addWidget(new Rotulo(QString::fromUtf8(nome.data(), static_cast<qsizetype>(nome.size())), Fonte::sans(12.5, 400),
                                      CorTema::suave),
                           0, Qt::AlignVCenter);
        legenda->addLayout(entrada);
    }
    legenda->addStretch(1);
    coluna->addLayout(legenda);
}

bool PorDia::definir(std::vector<TelaCusto::Dia> dias) {
    // An empty list given to a new chart also ends here, with false.
    if (dias == dias_ && colunas_.size() == dias.size()) return false;
    dias_ = std::move(dias);
    double maximo = 0;
    for (const auto& d : dias_) {
        double total = 0;
        for (double c : d.custos) total += valorDesenhavel(c);
        maximo = std::max(maximo, total);
    }
    // The cast relies on the constructor having given `barras_` a QHBoxLayout.
    auto* linha = static_cast<QHBoxLayout*>(barras_->layout());
    while (colunas_.size() > dias_.size()) {
        // Deleting the widget also takes it out of the layout, so no separate removal is needed.
        delete colunas_.back();
        colunas_.pop_back();
    }
    while (colunas_.size() < dias_.size()) {
        auto* c = new ColunaDoDia;
        linha->addWidget(c, 1, Qt::AlignBottom);
        colunas_.push_back(c);
    }
    // Kept columns are set again too, since a new maximum changes their heights even when their
    // own day did not change.
    for (std::size_t i = 0; i < dias_.size(); ++i) colunas_[i]->definir(dias_[i], maximo);
    return true;
}

}  // namespace zentrivo::visual

/*
 * Builds labelled values whose texts can be replaced without rebuilding the layout. For a tile,
 * `coluna` assembles the content before the `Card` base is constructed, and the constructor body
 * then picks up the labels that the two setters change. The setters skip a text that is already
 * shown.
 */
#include "Visual/Componentes/Kpi.hpp"

#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Fonte.hpp"

#include <QVBoxLayout>

namespace zentrivo::visual {

namespace {

QWidget* coluna(const QString& rotulo, std::optional<QString> nota, QWidget* valor) {
    auto* corpo = new QWidget;
    auto* linhas = new QVBoxLayout(corpo);
    linhas->setSpacing(8);
    linhas->setContentsMargins(0, 0, 0, 0);
    linhas->addWidget(new Rotulo(rotulo, Fonte::sans(12.5, 500), CorTema::terciario), 0, Qt::AlignLeft);
    valor->setFont(Fonte::sans(26, 600));
    // A view that is not a `Rotulo` gets the font but keeps its own colours.
    if (auto* texto = dynamic_cast<Rotulo*>(valor)) texto->definirCor(CorTema::texto);
    linhas->addWidget(valor, 0, Qt::AlignLeft);
    // Always there, hidden without a note, so a note can come later.
    auto* rotuloDaNota = new Rotulo(nota.value_or(QString()), Fonte::sans(12.5, 400), CorTema::suave);
    rotuloDaNota->setObjectName("nota");
    rotuloDaNota->setVisible(nota.has_value());
    linhas->addWidget(rotuloDaNota, 0, Qt::AlignLeft);
    return corpo;
}

}  // namespace

Kpi::Kpi(const QString& rotulo, std::optional<QString> valor, std::optional<QString> nota, QWidget* pai)
    : Kpi(rotulo, std::move(nota), new Rotulo(valor.value_or(QString::fromUtf8("—")), Fonte::sans(26, 600), CorTema::texto),
          pai) {}

// The column is built while the base is being initialised, when the members cannot be set yet. The
// note is therefore found afterwards by its object name, which must match the one given in
// `coluna`.
Kpi::Kpi(const QString& rotulo, std::optional<QString> nota, QWidget* valor, QWidget* pai)
    : Card(std::nullopt, std::nullopt, Espaco::compacto, {}, coluna(rotulo, std::move(nota), valor), pai) {
    // Null when the value is some other kind of view, which turns `definirValor` into a no-op.
    valor_ = dynamic_cast<Rotulo*>(valor);
    nota_ = findChild<Rotulo*>("nota");
}

void Kpi::definirValor(std::optional<QString> valor) {
    if (!valor_) return;
    QString texto = valor.value_or(QString::fromUtf8("—"));
    if (valor_->text() != texto) valor_->setText(texto);
}

void Kpi::definirNota(std::optional<QString> nota) {
    // Without a note the old text stays in the hidden label; passing the same note again merely
    // shows it.
    if (nota && nota_->text() != *nota) nota_->setText(*nota);
    nota_->setVisible(nota.has_value());
}

CampoDeLeitura::CampoDeLeitura(const QString& rotulo, const QString& valor, QWidget* pai) : QWidget(pai) {
    auto* linhas = new QVBoxLayout(this);
    linhas->setSpacing(4);
    linhas->setContentsMargins(0, 0, 0, 0);
    linhas->addWidget(new Rotulo(rotulo, Fonte::sans(12.5, 400), CorTema::terciario));
    valor_ = new Rotulo(valor, Fonte::sans(13.5, 400), CorTema::texto);
    valor_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    linhas->addWidget(valor_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CampoDeLeitura::definirValor(const QString& valor) {
    if (valor_->text() != valor) valor_->setText(valor);
}

}  // namespace zentrivo::visual

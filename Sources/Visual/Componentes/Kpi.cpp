#include "Visual/Componentes/Kpi.hpp"

#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Componentes/Rotulo.hpp"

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
    if (auto* texto = dynamic_cast<Rotulo*>(valor)) texto->definirCor(CorTema::texto);
    linhas->addWidget(valor, 0, Qt::AlignLeft);
    if (nota) linhas->addWidget(new Rotulo(*nota, Fonte::sans(12.5, 400), CorTema::suave), 0, Qt::AlignLeft);
    return corpo;
}

}  // namespace

Kpi::Kpi(const QString& rotulo, std::optional<QString> valor, std::optional<QString> nota, QWidget* pai)
    : Kpi(rotulo, std::move(nota), new Rotulo(valor.value_or(QString::fromUtf8("—")), Fonte::sans(26, 600), CorTema::texto), pai) {}

Kpi::Kpi(const QString& rotulo, std::optional<QString> nota, QWidget* valor, QWidget* pai)
    : Card(std::nullopt, std::nullopt, Espaco::compacto, {}, coluna(rotulo, std::move(nota), valor), pai) {}

CampoDeLeitura::CampoDeLeitura(const QString& rotulo, const QString& valor, QWidget* pai) : QWidget(pai) {
    auto* linhas = new QVBoxLayout(this);
    linhas->setSpacing(4);
    linhas->setContentsMargins(0, 0, 0, 0);
    linhas->addWidget(new Rotulo(rotulo, Fonte::sans(12.5, 400), CorTema::terciario));
    auto* texto = new Rotulo(valor, Fonte::sans(13.5, 400), CorTema::texto);
    texto->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    linhas->addWidget(texto);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace zentrivo::visual

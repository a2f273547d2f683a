/*
 * Arranges an optional header and a content widget in a column, and paints the panel and its
 * shadow behind them. The column always ends in a stretch, and content added later is placed just
 * before it. Layout and painting both set aside `sombra` at the bottom, so the two must change
 * together.
 */
#include "Visual/Componentes/Card.hpp"

#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Desenho/Tokens.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace zentrivo::visual {

Card::Card(std::optional<QString> titulo, std::optional<QString> descricao, Espaco espaco, std::vector<QWidget*> acoes,
           QWidget* conteudo, QWidget* pai)
    : QWidget(pai) {
    auto* coluna = new QVBoxLayout(this);
    coluna->setSpacing(16);
    // Any spacing other than the two named here gives no padding, and the content reaches the
    // panel's edges.
    int v = espaco == Espaco::padrao ? 22 : espaco == Espaco::compacto ? 20 : 0;
    int h = espaco == Espaco::padrao ? 24 : espaco == Espaco::compacto ? 22 : 0;
    // The extra bottom margin keeps the content out of the strip where the shadow falls.
    coluna->setContentsMargins(h, v, h, v + sombra);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The description is part of the header: given without a title or an action, it creates no
    // label.
    if (titulo || !acoes.empty()) {
        auto* cabecalho = new QHBoxLayout;
        cabecalho->setSpacing(12);
        auto* textos = new QVBoxLayout;
        textos->setSpacing(2);
        if (titulo) {
            QFont f = Fonte::sans(15, 600);
            f.setLetterSpacing(QFont::AbsoluteSpacing, -0.15);
            titulo_ = new Rotulo(*titulo, f, CorTema::texto);
            textos->addWidget(titulo_);
        }
        if (descricao) {
            descricao_ = new Rotulo(*descricao, Fonte::sans(12.5, 400), CorTema::terciario);
            textos->addWidget(descricao_);
        }
        cabecalho->addLayout(textos);
        cabecalho->addStretch(1);
        for (QWidget* acao : acoes) cabecalho->addWidget(acao, 0, Qt::AlignVCenter);
        coluna->addLayout(cabecalho);
    }
    // The content gets the full width; its own layout keeps it at the leading edge.
    if (conteudo) coluna->addWidget(conteudo);
    // A card made taller than it needs (a row of tiles) keeps its content at the top.
    coluna->addStretch(1);
}

void Card::definirTitulo(const QString& titulo) {
    // A card built without a title has no label to change, so the call does nothing.
    if (titulo_ && titulo_->text() != titulo) titulo_->setText(titulo);
}

void Card::definirDescricao(const QString& descricao) {
    if (descricao_ && descricao_->text() != descricao) descricao_->setText(descricao);
}

void Card::definirConteudo(QWidget* conteudo) {
    auto* coluna = static_cast<QVBoxLayout*>(layout());
    // With a header and the stretch, count() is 2 and the content goes in at index 1. Content
    // added earlier is not removed; a second call places its widget below the first.
    coluna->insertWidget(coluna->count() - 1, conteudo);  // before the closing stretch
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF painel = QRectF(rect()).adjusted(0, 0, 0, -sombra);
    QColor sombraCor(20, 24, 30);
    sombraCor.setAlphaF(0.035f);
    // The shadows are the panel's shape moved down by 4 and by 1, painted first so that the panel
    // covers all but their lower edge.
    p.fillPath(retanguloArredondado(painel.translated(0, 4), Raio::card), sombraCor);
    sombraCor.setAlphaF(0.03f);
    p.fillPath(retanguloArredondado(painel.translated(0, 1), Raio::card), sombraCor);
    p.fillPath(retanguloArredondado(painel, Raio::card), CorTema::superficie.resolve());
    // Applies only to the outline, since the shadows and the surface are already painted.
    p.setOpacity(0.7);
    p.setPen(QPen(CorTema::borda.resolve(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(retanguloArredondado(painel.adjusted(0.5, 0.5, -0.5, -0.5), Raio::card - 0.5));
}

}  // namespace zentrivo::visual

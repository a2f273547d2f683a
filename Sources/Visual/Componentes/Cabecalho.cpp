/*
 * Lays out a page header as a column of texts on the left and a row of actions on the right, with
 * a stretch between them. The title and description labels are kept so that they can be changed in
 * place; the trail and the actions are fixed at construction.
 */
#include "Visual/Componentes/Cabecalho.hpp"

#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Desenho/Tokens.hpp"

#include <QHBoxLayout>
#include <QStringList>
#include <QVBoxLayout>

namespace zentrivo::visual {

Cabecalho::Cabecalho(const QString& titulo, std::optional<QString> descricao, const std::vector<QString>& trilha,
                     std::vector<QWidget*> acoes, QWidget* pai)
    : QWidget(pai) {
    auto* linha = new QHBoxLayout(this);
    linha->setSpacing(24);
    linha->setContentsMargins(0, 0, 0, 26);

    auto* coluna = new QVBoxLayout;
    coluna->setSpacing(0);
    if (!trilha.empty()) {
        QStringList partes(trilha.begin(), trilha.end());
        coluna->addWidget(new Rotulo(partes.join(" › "), Fonte::sans(12.5, 400), CorTema::terciario));
        coluna->addSpacing(6);
    }
    QFont fonteDoTitulo = Fonte::sans(Tokens::tituloTamanho, Tokens::tituloPeso);
    // Absolute spacing is a length, so the tracking, a fraction of the font size, is multiplied by
    // that size.
    fonteDoTitulo.setLetterSpacing(QFont::AbsoluteSpacing, Tokens::tituloTamanho * Tokens::tituloTracking);
    titulo_ = new Rotulo(titulo, fonteDoTitulo, CorTema::texto);
    titulo_->definirTitulo(true);
    coluna->addWidget(titulo_);
    // Created even without a description, so that one can be shown later without rebuilding the
    // layout.
    descricao_ = new Rotulo(QString(), Fonte::sans(14, 400), CorTema::suave);
    // The gap above belongs to the label, so it disappears when the label is hidden.
    descricao_->setContentsMargins(0, 6, 0, 0);
    coluna->addWidget(descricao_);
    definirDescricao(std::move(descricao));
    linha->addLayout(coluna);
    linha->addStretch(1);

    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(8);
    for (QWidget* acao : acoes) botoes->addWidget(acao, 0, Qt::AlignVCenter);
    linha->addLayout(botoes);
    // Both columns must already be in the row for their alignment to be set. Aligned at the
    // bottom, the actions end level with the last line of text.
    linha->setAlignment(coluna, Qt::AlignBottom);
    linha->setAlignment(botoes, Qt::AlignBottom);
}

void Cabecalho::definirTitulo(const QString& titulo) {
    if (titulo_->text() != titulo) titulo_->setText(titulo);
}

void Cabecalho::definirDescricao(std::optional<QString> descricao) {
    if (descricao && descricao_->text() != *descricao) descricao_->setText(*descricao);
    descricao_->setVisible(descricao.has_value());
}

}  // namespace zentrivo::visual

#pragma once

#include "Visual/Desenho/Acessibilidade.hpp"

#include <QAbstractButton>

#include <optional>
#include <vector>

namespace zentrivo::visual {

// A borderless button whose label is a row of widgets (a mark, a number and a name): the whole
// row answers the click, Space and Enter. Named for assistive technologies by `nome`; it can
// report itself "selected". Keyboard focus shows as an `acento` outline.
class BotaoLivre : public QAbstractButton, public Acessivel {
    Q_OBJECT

public:
    BotaoLivre(const QString& nome, std::vector<QWidget*> conteudo, int espaco, QWidget* pai = nullptr);

    // None: not a selectable element.
    void definirSelecionado(std::optional<bool> selecionado);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    std::optional<QAccessible::Role> papelAcessivel() const override { return QAccessible::Button; }
    std::optional<bool> selecaoAcessivel() const override { return selecionado_; }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    std::optional<bool> selecionado_;
};

}  // namespace zentrivo::visual

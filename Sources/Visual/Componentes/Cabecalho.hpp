#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace zentrivo::visual {

class Rotulo;

// A page header: an optional breadcrumb line (the trail joined by " › "), the title (a heading
// for assistive technologies), an optional description, and the actions at the trailing edge.
class Cabecalho : public QWidget {
    Q_OBJECT

public:
    Cabecalho(const QString& titulo, std::optional<QString> descricao, const std::vector<QString>& trilha,
              std::vector<QWidget*> acoes, QWidget* pai = nullptr);

    void definirTitulo(const QString& titulo);
    // Shows a new description in place; nothing hides it.
    void definirDescricao(std::optional<QString> descricao);

private:
    Rotulo* titulo_;
    Rotulo* descricao_;
};

}  // namespace zentrivo::visual

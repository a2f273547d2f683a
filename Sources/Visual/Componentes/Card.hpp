#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace zentrivo::visual {

class Rotulo;

// A white rounded panel with a faint shadow and border, an optional header row (title,
// description, actions) and its content. The description shows only within a header row: a
// card with neither title nor actions shows its content alone.
class Card : public QWidget {
    Q_OBJECT

public:
    enum class Espaco { padrao, compacto, nenhum };

    // The card takes ownership of the actions and the content (which may be null).
    Card(std::optional<QString> titulo, std::optional<QString> descricao, Espaco espaco, std::vector<QWidget*> acoes,
         QWidget* conteudo, QWidget* pai = nullptr);

    // Room below the panel for its shadow, inside the widget.
    static constexpr int sombra = 4;

    // New texts in place, for a card built with a title (and a description).
    void definirTitulo(const QString& titulo);
    void definirDescricao(const QString& descricao);

protected:
    // For cards that build their content after the card: places it where the constructor's
    // `conteudo` goes (when that was null).
    void definirConteudo(QWidget* conteudo);
    void paintEvent(QPaintEvent* evento) override;

private:
    Rotulo* titulo_ = nullptr;
    Rotulo* descricao_ = nullptr;
};

}  // namespace zentrivo::visual

#pragma once

#include "Visual/Desenho/Acessibilidade.hpp"
#include "Visual/Desenho/CorTema.hpp"

#include <QFont>
#include <QLabel>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <memory>

// Outside text (a card title, a chat reply, a person's name, a Portal refusal, the machine's
// reason) is always shown as plain text. QLabel and tooltips guess the format: a text that
// looks like HTML renders as markup, links and `file:` images included. So every text goes
// on screen through `Rotulo` (plain text, which cannot be switched to markup) and every
// tooltip through `definirDica`; the build refuses QLabel and setToolTip anywhere else in the
// design system and the screens.

namespace zentrivo::visual {

// A rounded rectangle whose radius never exceeds half its shorter side (so `Raio::pilula`
// gives a capsule). Continuous corners are drawn as ordinary circular ones.
QPainterPath retanguloArredondado(const QRectF& retangulo, double raio);

// A text in one face and one themed colour, resolved by the current appearance whenever it is
// drawn. Plain text only: outside text never turns into markup.
class Rotulo : public QLabel, public Acessivel {
    Q_OBJECT

public:
    Rotulo(const QString& texto, const QFont& fonte, CorTema cor, QWidget* pai = nullptr);
    ~Rotulo() override;

    CorTema cor() const { return cor_; }
    void definirCor(CorTema cor);
    // Marks the text as a heading for assistive technologies.
    void definirTitulo(bool titulo);
    bool titulo() const { return titulo_; }

    // Plain text only: never switched to markup.
    void setTextFormat(Qt::TextFormat) = delete;

    std::optional<QAccessible::Role> papelAcessivel() const override;
    QString nomeAcessivel() const override { return text(); }

    // The sizes QLabel gives, measured with fewer text layouts: QLabel shapes the whole text
    // again for each size it is asked (about six times for a wrapping text after each change,
    // every one at a width the text already fits in). Here a text is shaped once on one line
    // and again only for a width narrower than that line.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int largura) const override;

protected:
    void paintEvent(QPaintEvent* evento) override;
    void changeEvent(QEvent* evento) override;

private:
    struct Medidas;
    // Null when the label shows selectable text (QLabel measures it as a document then).
    Medidas* medidas() const;
    QSize tamanhoParaLargura(Medidas& m, int largura) const;

    CorTema cor_;
    bool titulo_ = false;
    mutable std::unique_ptr<Medidas> medidas_;
};

// Sets `texto` as the widget's tooltip, shown literally whatever it looks like.
void definirDica(QWidget& widget, const QString& texto);
// The tooltip markup that shows `texto` literally (every character escaped).
QString dicaLiteral(const QString& texto);

}  // namespace zentrivo::visual

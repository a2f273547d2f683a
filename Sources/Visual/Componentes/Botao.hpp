#pragma once

#include "Visual/Desenho/CorTema.hpp"

#include <QAbstractButton>
#include <QString>

namespace zentrivo::visual {

// The look of a button: one of five variants, normal (38 high) or large (44 high).
struct EstiloBotao {
    enum class Variante { primario, secundario, fantasma, suave, perigo };

    Variante variante = Variante::primario;
    bool grande = false;

    bool operator==(const EstiloBotao&) const = default;

    // Fill and text colours at rest and under the pointer.
    CorTema fundo(bool sobre) const;
    CorTema tinta(bool sobre) const;
};

// A push button drawn in an EstiloBotao: the label on one line, centred, in the medium face;
// hover colours only while enabled; opacity 0.5 disabled, 0.85 pressed; focus shown only by
// an `acento` border (keyboard focus only, as a click does not take focus).
class Botao : public QAbstractButton {
    Q_OBJECT

public:
    Botao(const QString& rotulo, EstiloBotao estilo, QWidget* pai = nullptr);

    EstiloBotao estilo() const { return estilo_; }
    // True while the pointer is over the enabled button.
    bool sobre() const { return sobre_ && isEnabled(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* evento) override;
    void enterEvent(QEnterEvent* evento) override;
    void leaveEvent(QEvent* evento) override;
    void changeEvent(QEvent* evento) override;

private:
    EstiloBotao estilo_;
    bool sobre_ = false;
};

}  // namespace zentrivo::visual

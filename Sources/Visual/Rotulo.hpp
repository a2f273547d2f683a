#pragma once

#include "Visual/Acessibilidade.hpp"
#include "Visual/CorTema.hpp"

#include <QFont>
#include <QLabel>
#include <QPainterPath>
#include <QRectF>
#include <QString>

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

    CorTema cor() const { return cor_; }
    void definirCor(CorTema cor);
    // Marks the text as a heading for assistive technologies.
    void definirTitulo(bool titulo);
    bool titulo() const { return titulo_; }

    std::optional<QAccessible::Role> papelAcessivel() const override;
    QString nomeAcessivel() const override { return text(); }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    CorTema cor_;
    bool titulo_ = false;
};

}  // namespace zentrivo::visual

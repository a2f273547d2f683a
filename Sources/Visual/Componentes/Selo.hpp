#pragma once

#include "Visual/Desenho/CorTema.hpp"

#include <QString>
#include <QWidget>

namespace zentrivo::visual {

// A badge: its text (and an optional dot) in the ink of its tone on a capsule of the tone's
// background, 24 high whatever the text.
class Selo : public QWidget {
    Q_OBJECT

public:
    enum class Tom { sucesso, erro, neutro, info };
    struct Cores {
        CorTema tinta;
        CorTema fundo;
    };
    static Cores cores(Tom tom);

    Selo(const QString& texto, Tom tom, bool ponto, QWidget* pai = nullptr);

    const QString& texto() const { return texto_; }
    Tom tom() const { return tom_; }
    bool ponto() const { return ponto_; }
    // A new text and tone in place.
    void definir(const QString& texto, Tom tom);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    QString texto_;
    Tom tom_;
    bool ponto_;
};

}  // namespace zentrivo::visual

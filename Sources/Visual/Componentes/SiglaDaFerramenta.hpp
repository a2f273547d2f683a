#pragma once

#include "Nucleo/Registros/Ferramenta.hpp"
#include "Visual/Desenho/Acessibilidade.hpp"
#include "Visual/Desenho/CorTema.hpp"

#include <QWidget>

namespace zentrivo::visual {

// A tool's two letters on a 28-point rounded square of its colour. Hidden from assistive
// technologies: the counter beside it names the tool.
class SiglaDaFerramenta : public QWidget, public Acessivel {
    Q_OBJECT

public:
    struct Estilo {
        const char* letras;
        CorTema fundo;
        CorTema tinta;
    };
    static Estilo estilo(Ferramenta ferramenta);

    explicit SiglaDaFerramenta(Ferramenta ferramenta, QWidget* pai = nullptr);

    Ferramenta ferramenta() const { return ferramenta_; }

    std::optional<QAccessible::Role> papelAcessivel() const override { return QAccessible::Graphic; }
    bool ocultoDaAcessibilidade() const override { return true; }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    Ferramenta ferramenta_;
};

}  // namespace zentrivo::visual

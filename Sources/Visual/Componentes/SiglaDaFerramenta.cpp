/*
 * Draws a fixed square mark with two letters, taking letters and colours from one table keyed by
 * the tool. The style is looked up on each paint, so the colours follow the current appearance.
 */
#include "Visual/Componentes/SiglaDaFerramenta.hpp"

#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Componentes/Rotulo.hpp"

#include <QPainter>

namespace zentrivo::visual {

SiglaDaFerramenta::Estilo SiglaDaFerramenta::estilo(Ferramenta ferramenta) {
    switch (ferramenta) {
        case Ferramenta::claude: return {"Cl", CorTema::acento, CorTema::superficie};
        case Ferramenta::grok: return {"Gk", CorTema::modelo2, CorTema::superficie};
        case Ferramenta::codex: return {"Cx", CorTema::modelo3, CorTema::texto};
    }
    // A value outside the enumerators is drawn like `claude`.
    return {"Cl", CorTema::acento, CorTema::superficie};
}

SiglaDaFerramenta::SiglaDaFerramenta(Ferramenta ferramenta, QWidget* pai) : QWidget(pai), ferramenta_(ferramenta) {
    // Qt reads the role and the hidden flag through this factory, so it is installed before the
    // widget can be queried; repeated calls do nothing.
    instalarAcessibilidade();
    setFixedSize(28, 28);
    setFont(Fonte::sans(12, 600));
}

void SiglaDaFerramenta::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Estilo e = estilo(ferramenta_);
    QRectF r(0, 0, 28, 28);
    p.fillPath(retanguloArredondado(r, 12), e.fundo.resolve());
    p.setPen(e.tinta.resolve());
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, QString::fromLatin1(e.letras));
}

}  // namespace zentrivo::visual

/*
 * Paints a small badge directly instead of composing child widgets. The stored text, tone and dot
 * flag feed both the size hint and the painting, which share the same margins, dot size and gap,
 * so a change to one has to be matched in the other. Colours are looked up from the tone at paint
 * time, so a repaint is enough to follow a new appearance.
 */
#include "Visual/Componentes/Selo.hpp"

#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Desenho/Tokens.hpp"

#include <QPainter>

#include <cmath>

namespace zentrivo::visual {

namespace {
constexpr int margem = 10;
constexpr int altura = 24;
constexpr int diametroDoPonto = 6;
constexpr int espacoDoPonto = 6;
}  // namespace

Selo::Cores Selo::cores(Tom tom) {
    switch (tom) {
    case Tom::sucesso: return {CorTema::sucesso, CorTema::sucessoFundo};
    case Tom::erro: return {CorTema::erro, CorTema::erroFundo};
    case Tom::neutro: return {CorTema::atencao, CorTema::atencaoFundo};
    case Tom::info: return {CorTema::acento, CorTema::acentoFundo};
    }
    // Reached only by a value outside the enumerators, which then looks like `neutro`.
    return {CorTema::atencao, CorTema::atencaoFundo};
}

Selo::Selo(const QString& texto, Tom tom, bool ponto, QWidget* pai) : QWidget(pai), texto_(texto), tom_(tom), ponto_(ponto) {
    setFont(Fonte::sans(12, 500));
    setAccessibleName(texto);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Selo::definir(const QString& texto, Tom tom) {
    if (texto == texto_ && tom == tom_) return;
    // Compared before `texto_` is overwritten. Only a new text can change the width, so a change
    // of tone alone repaints without a new layout.
    const bool largura = texto != texto_;
    texto_ = texto;
    tom_ = tom;
    setAccessibleName(texto);
    if (largura) updateGeometry();
    update();
}

QSize Selo::sizeHint() const {
    // Rounded up so that the text box is not narrower than the text: an advance of 40.2 with a dot
    // gives 41 + 12 + 20 = 73.
    int largura = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(texto_)));
    if (ponto_) largura += diametroDoPonto + espacoDoPonto;
    return {largura + 2 * margem, altura};
}

void Selo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Cores c = cores(tom_);
    QRectF r(0, 0, width(), altura);
    p.fillPath(retanguloArredondado(r, Raio::pilula), c.fundo.resolve());
    QColor tinta = c.tinta.resolve();
    double x = margem;
    if (ponto_) {
        QColor ponto = tinta;
        ponto.setAlphaF(0.85f);
        p.setPen(Qt::NoPen);
        p.setBrush(ponto);
        // The dot sits at x 10 and y (24 - 6) / 2 = 9; the text then starts at 10 + 6 + 6 = 22.
        p.drawEllipse(QRectF(x, (altura - diametroDoPonto) / 2.0, diametroDoPonto, diametroDoPonto));
        x += diametroDoPonto + espacoDoPonto;
    }
    p.setPen(tinta);
    p.setFont(font());
    p.drawText(QRectF(x, 0, width() - x - margem, altura), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, texto_);
}

}  // namespace zentrivo::visual

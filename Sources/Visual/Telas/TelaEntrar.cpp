/*
 * Shows one card whose title, text and button depend on a state worked out from `dados_`. The
 * constructor builds the widgets once; `definir` swaps the data and `mostrar` rewrites what the
 * card says and sets its height again. Both buttons share one handler that works out the state
 * anew at the click, so the action called matches the latest data, not the data the button was
 * built with.
 */
#include "Visual/Telas/TelaEntrar.hpp"

#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/Orbita.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Desenho/CorTema.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Desenho/Tokens.hpp"
#include "Visual/Telas/Comum.hpp"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace zentrivo::visual {

namespace {

// The card: `superficie` in a rounded rectangle of radius 16, a 1-point `borda` inside its edge.
class Cartao : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The border comes from two fills, not a pen: the whole shape in the border colour, then
        // the surface 1 unit further in. The inner radius is smaller by the same 1, which keeps
        // the edge equally thick around the corners.
        p.fillPath(retanguloArredondado(QRectF(rect()), Raio::card), CorTema::borda.resolve());
        p.fillPath(retanguloArredondado(QRectF(rect()).adjusted(1, 1, -1, -1), Raio::card - 1), CorTema::superficie.resolve());
    }
};

QFont fonteDoTitulo() {
    QFont f = Fonte::sans(26, 600);
    // The spacing is absolute, not a share of the font size: 0.65 is a fortieth of 26, so a new
    // title size needs a new value here.
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.65);
    return f;
}

}  // namespace

// The three actions are called later without a test, so each of them must hold a function, even
// one that does nothing.
TelaEntrar::TelaEntrar(Dados dados, std::function<void()> entrar, std::function<void()> sair, std::function<void()> cancelar,
                       QWidget* pai)
    : QWidget(pai),
      dados_(std::move(dados)),
      entrar_(std::move(entrar)),
      sair_(std::move(sair)),
      cancelar_(std::move(cancelar)),
      card_(new Cartao),
      titulo_(new Rotulo({}, fonteDoTitulo(), CorTema::texto)),
      texto_(new Rotulo({}, Fonte::sans(13.5, 400), CorTema::suave)),
      aviso_(new Rotulo({}, Fonte::sans(13, 400), CorTema::erro)),
      primario_(new Botao({}, {.variante = EstiloBotao::Variante::primario, .grande = true})),
      secundario_(new Botao({}, {.variante = EstiloBotao::Variante::secundario, .grande = true})) {
    titulo_->definirTitulo(true);
    titulo_->setWordWrap(true);
    texto_->setWordWrap(true);
    aviso_->setWordWrap(true);

    // Must be the same width that `mostrar` uses to compute the height; otherwise the lines would
    // wrap differently from what was measured.
    card_->setFixedWidth(largura);
    // The label of a large button fills the card's width.
    primario_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    secundario_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* coluna = disposicao<QVBoxLayout>(16, card_);
    coluna->setContentsMargins(32, 32, 32, 32);
    coluna->addWidget(new Assinatura(QString("Zentrivo"), 24), 0, Qt::AlignLeft);
    coluna->addWidget(titulo_);
    coluna->addWidget(texto_);
    coluna->addWidget(aviso_);
    coluna->addWidget(primario_);
    coluna->addWidget(secundario_);

    // Centred in all the space given.
    auto* grade = new QGridLayout(this);
    grade->setContentsMargins(0, 0, 0, 0);
    grade->addWidget(card_, 0, 0, Qt::AlignCenter);

    // One handler serves both buttons because the secondary one stands for two states, signing out
    // and cancelling, and only the state tells them apart.
    auto agir = [this] {
        switch (estado()) {
        case Estado::conectada: sair_(); break;
        case Estado::esperando: cancelar_(); break;
        case Estado::entrar: entrar_(); break;
        }
    };
    connect(primario_, &QAbstractButton::clicked, this, agir);
    connect(secundario_, &QAbstractButton::clicked, this, agir);
    mostrar();
}

// Mirrors the choice of variant in `mostrar`, where only `entrar` takes the primary button; the
// two must change together.
Botao* TelaEntrar::botao() const { return estado() == Estado::entrar ? primario_ : secundario_; }

// Data with both flags set counts as `conectada`, so a wait flag still on after the sign-in does
// not hide the account.
TelaEntrar::Estado TelaEntrar::estado() const {
    if (dados_.conectada) return Estado::conectada;
    if (dados_.esperando) return Estado::esperando;
    return Estado::entrar;
}

bool TelaEntrar::definir(Dados dados) {
    if (dados == dados_) return false;
    dados_ = std::move(dados);
    mostrar();
    return true;
}

void TelaEntrar::mostrar() {
    QString titulo, texto, botao;
    // Secondary is the default, and only the sign-in case below replaces it.
    auto variante = EstiloBotao::Variante::secundario;
    switch (estado()) {
    case Estado::conectada:
        titulo = dados_.nome.value_or(QString("Conta do Portal"));
        texto = QString::fromUtf8("Conectado ao Velquora nesta máquina.");
        botao = "Sair";
        break;
    case Estado::esperando:
        titulo = "Autorize no navegador";
        texto = QString::fromUtf8("Esta janela muda sozinha quando você voltar.");
        botao = "Cancelar";
        break;
    case Estado::entrar:
        titulo = "Entre no Velquora";
        texto = QString::fromUtf8(
            "Para configurar esta máquina, entre com a sua conta da Brelvanto. O navegador abre para "
            "você autorizar esta máquina.");
        botao = "Entrar";
        variante = EstiloBotao::Variante::primario;
        break;
    }
    definirTexto(titulo_, titulo);
    definirTexto(texto_, texto);
    definirTexto(aviso_, dados_.aviso.value_or(QString()));
    // A hidden label takes no room in the layout, so without a notice the card closes up around
    // the gap.
    aviso_->setVisible(dados_.aviso.has_value());
    // Two buttons, one per variant, so a click never rebuilds the button under it.
    Botao* mostrado = variante == EstiloBotao::Variante::primario ? primario_ : secundario_;
    Botao* oculto = mostrado == primario_ ? secundario_ : primario_;
    if (mostrado->text() != botao) mostrado->setText(botao);
    // Hiding comes before showing, so the two buttons are never in the column together.
    oculto->hide();
    mostrado->show();
    // A centred widget gets its size hint, not its height for its width: the texts wrap onto
    // as many lines as they need only with the card's height set from its width.
    card_->setFixedHeight(card_->layout()->heightForWidth(largura));
}

void TelaEntrar::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), CorTema::fundo.resolve()); }

}  // namespace zentrivo::visual

/*
 * Supplies the status-bar panel with its headline and rows, and hosts it in a small window that
 * closes itself. `ConteudoDoMenu` reads the model and the update state afresh on each request, and
 * `MenuNativo` asks again whenever `observar` reports a change. Row actions call back into the
 * model, the update state or the actions given by the caller. The window deletes itself on
 * closing, so each opening needs a new one.
 */
#include "Visual/Telas/MenuNativo.hpp"

#include "Visual/Telas/Comum.hpp"
#include "Visual/Telas/JanelaNativa.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace zentrivo::visual {

ConteudoDoMenu::ConteudoDoMenu(ModeloDoApp& modelo, EstadoDaAtualizacao* atualizacao, PedidoDeJanela& pedido, AcoesDoMenu acoes)
    : modelo_(modelo), atualizacao_(atualizacao), pedido_(pedido), acoes_(std::move(acoes)) {
    // Empty actions get defaults here, so `linhas` can hand them out and call them without
    // checking.
    if (!acoes_.mostrarJanela) acoes_.mostrarJanela = [] { trazerJanela(); };
    if (!acoes_.fecharApp) acoes_.fecharApp = [] {};
}

SituacaoDaBarra::Situacao ConteudoDoMenu::situacao() const {
    return SituacaoDaBarra::de(modelo_.conectada(), modelo_.retrato(), modelo_.motivo());
}

// The actions capture copies and pointers, not `this`, so they rely on the model, the request and
// the update state staying alive. Signed in, the list has two rows without an updater, three with
// one and nothing pending, and four with an installation pending.
std::vector<Linha> ConteudoDoMenu::linhas(std::function<void()> fechar) const {
    std::vector<Linha> r;
    ModeloDoApp* modelo = &modelo_;
    PedidoDeJanela* pedido = &pedido_;
    auto mostrar = acoes_.mostrarJanela;
    QString titulo = qtexto(rawValue(linhaDaConta(modelo_.conectada(), modelo_.entrando())));
    switch (linhaDaConta(modelo_.conectada(), modelo_.entrando())) {
    case LinhaDaConta::abrir:
        r.push_back({titulo, modelo_.pessoa() ? std::optional(qtexto(*modelo_.pessoa())) : std::nullopt, false,
                     [fechar, mostrar, pedido] {
                         // The panel closes first, so it is out of the way before the main window
                         // is raised.
                         fechar();
                         mostrar();
                         pedido->pedir();
                     }});
        break;
    case LinhaDaConta::cancelar:
        r.push_back({titulo, QString::fromUtf8("A autorização no navegador"), false, [fechar, modelo] {
                         fechar();
                         modelo->cancelarEntrada();
                     }});
        break;
    case LinhaDaConta::entrar:
        // The window comes to the front before the browser opens.
        r.push_back({titulo, std::nullopt, false, [fechar, mostrar, pedido, modelo] {
                         fechar();
                         mostrar();
                         pedido->pedir();
                         modelo->entrar();
                     }});
        break;
    }
    // These rows do not call `fechar`: the panel stays open, and the `mudou` signal rebuilds them,
    // for instance from the two pending rows back to the search row.
    if (EstadoDaAtualizacao* a = atualizacao_; a && a->temAtualizador()) {
        if (auto pendente = a->pendente()) {
            r.push_back({"Instalar agora", descricaoDaInstalacao(*pendente), false, [a] { a->instalarAgora(); }});
            r.push_back({"Adiar um dia", std::nullopt, false, [a] { a->adiar(); }});
        } else {
            r.push_back({QString::fromUtf8("Procurar atualização"), std::nullopt, false, [a] { a->atualizar(); }});
        }
    }
    r.push_back({"Fechar o app", std::nullopt, true, acoes_.fecharApp});
    return r;
}

// Each connection is bound to `contexto` and ends when that object is destroyed, so a deleted
// panel is not called back.
void ConteudoDoMenu::observar(QObject* contexto, std::function<void()> aoMudar) const {
    for (auto sinal : {&ModeloDoApp::conectadaMudou, &ModeloDoApp::retratoMudou, &ModeloDoApp::motivoMudou,
                       &ModeloDoApp::entrandoMudou, &ModeloDoApp::pessoaMudou})
        QObject::connect(&modelo_, sinal, contexto, aoMudar);
    if (atualizacao_) QObject::connect(atualizacao_, &EstadoDaAtualizacao::mudou, contexto, aoMudar);
}

QString descricaoDaInstalacao(const Pendente& pendente, const QLocale& local) {
    using namespace std::chrono;
    std::unique_ptr<icu::DateFormat> formato(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale(local.name().toStdString().c_str())));
    std::string quando;
    // ICU returns null when it cannot make a formatter; the sentence then still names the version
    // but carries no time.
    if (formato) {
        icu::UnicodeString texto;
        // `UDate` counts milliseconds as a floating-point number, so 1.5 seconds after the epoch
        // becomes 1500.
        formato->format(static_cast<UDate>(duration_cast<milliseconds>(pendente.quando.time_since_epoch()).count()), texto);
        texto.toUTF8String(quando);
    }
    return QString::fromUtf8("Versão ") + qtexto(pendente.versao) + " instala em " + qtexto(quando);
}

// `right()` and `bottom()` name the last pixel inside, hence each + 1. On 1920 by 1080 from the
// origin, a 300 by 200 panel without a pointer goes to (1612, 8). With the pointer at (1900, 1070)
// it would end at 1278, so it flips above to y 862, and x 1750 is pulled back to 1620.
QPoint posicaoDoPainel(std::optional<QPoint> ponteiro, QSize tamanho, QRect disponivel) {
    constexpr int folga = 8;
    QPoint p;
    if (!ponteiro) {
        p = QPoint(disponivel.right() + 1 - tamanho.width() - folga, disponivel.top() + folga);
    } else {
        int y = ponteiro->y() + folga;
        if (y + tamanho.height() > disponivel.bottom() + 1) y = ponteiro->y() - folga - tamanho.height();
        p = QPoint(ponteiro->x() - tamanho.width() / 2, y);
    }
    // `std::clamp` needs its upper bound not below the lower one; the inner `max` ensures this
    // when the panel is larger than the area, which pins it to the left or top edge.
    int x = std::clamp(p.x(), disponivel.left(), std::max(disponivel.left(), disponivel.right() + 1 - tamanho.width()));
    int y = std::clamp(p.y(), disponivel.top(), std::max(disponivel.top(), disponivel.bottom() + 1 - tamanho.height()));
    return {x, y};
}

MenuNativo::Forma MenuNativo::formaDaPlataforma() {
    return QGuiApplication::platformName().startsWith("wayland") ? Forma::janelaDeApoio : Forma::popup;
}

MenuNativo::MenuNativo(const ConteudoDoMenu& conteudo, Forma forma, QWidget* pai)
    : QWidget(pai, (forma == Forma::popup ? Qt::Popup : Qt::Tool | Qt::WindowStaysOnTopHint) | Qt::FramelessWindowHint |
                       Qt::NoDropShadowWindowHint),
      forma_(forma),
      conteudo_(conteudo) {
    setObjectName("painel");
    setAttribute(Qt::WA_TranslucentBackground);
    // Create it with `new`, and do not use the pointer once the panel has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* l = disposicao<QVBoxLayout>(0, this);
    // Keeps the window at the size its content asks for, so it grows and shrinks as rows come and
    // go.
    l->setSizeConstraint(QLayout::SetFixedSize);
    painel_ = new PainelDaBarra(conteudo_.situacao(), conteudo_.linhas([this] { close(); }));
    l->addWidget(painel_);
    conteudo_.observar(this, [this] { atualizar(); });
}

void MenuNativo::atualizar() {
    painel_->definir(conteudo_.situacao(), conteudo_.linhas([this] { close(); }));
}

void MenuNativo::abrirEm(std::optional<QPoint> ponteiro) {
    // A pointer outside every screen falls back to the primary one, as does a missing pointer.
    QScreen* tela = ponteiro ? QGuiApplication::screenAt(*ponteiro) : nullptr;
    if (!tela) tela = QGuiApplication::primaryScreen();
    // The position depends on the panel's size, so the size is settled before the move.
    adjustSize();
    if (tela) move(posicaoDoPainel(ponteiro, size(), tela->availableGeometry()));
    show();
    raise();
    activateWindow();
}

bool MenuNativo::event(QEvent* evento) {
    // Qt closes a popup on a click outside but not a tool window, so here losing activation does
    // it. Deletion is deferred, so the base class can still handle the event.
    if (forma_ == Forma::janelaDeApoio && evento->type() == QEvent::WindowDeactivate) close();
    return QWidget::event(evento);
}

void MenuNativo::keyPressEvent(QKeyEvent* evento) {
    if (evento->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(evento);
}

}  // namespace zentrivo::visual

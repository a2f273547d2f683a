#pragma once

#include "Nucleo/Base/Instante.hpp"
#include "Visual/Modelos/EstadoDaAtualizacao.hpp"
#include "Visual/Modelos/ModeloDoApp.hpp"
#include "Visual/Modelos/PedidoDeJanela.hpp"
#include "Visual/Telas/PainelDaBarra.hpp"

#include <QLocale>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zentrivo::visual {

// What the status-bar menu reaches outside the window model, given by the program.
struct AcoesDoMenu {
    // The program's one orderly quit ("Fechar o app", Ctrl+Q).
    std::function<void()> fecharApp;
    // Shows, raises and activates the main window (trazerJanela() by default).
    std::function<void()> mostrarJanela;
};

// What the status-bar menu shows and does, from the window model and the update schedule
// (none: updates off). Shared by the panel and the item's context menu.
class ConteudoDoMenu {
public:
    ConteudoDoMenu(ModeloDoApp& modelo, EstadoDaAtualizacao* atualizacao, PedidoDeJanela& pedido, AcoesDoMenu acoes);

    SituacaoDaBarra::Situacao situacao() const;
    // The account row, the update rows (only with an updater) and "Fechar o app". `fechar`
    // closes the panel: the account rows call it first; the update rows leave it open.
    std::vector<Linha> linhas(std::function<void()> fechar) const;

    // Calls `aoMudar` (with `contexto` as receiver) on every change of what the menu shows.
    void observar(QObject* contexto, std::function<void()> aoMudar) const;

    ModeloDoApp& modelo() const { return modelo_; }

private:
    ModeloDoApp& modelo_;
    EstadoDaAtualizacao* atualizacao_;
    PedidoDeJanela& pedido_;
    AcoesDoMenu acoes_;
};

// "Versão <v> instala em <date and time>": the date in the locale's abbreviated style and the
// time in its short style, in the local time zone.
QString descricaoDaInstalacao(const Pendente& pendente, const QLocale& local = QLocale());

// Where the panel opens: below the pointer (above it when the pointer is near the bottom),
// centred on it, kept inside the screen's available area; without a pointer position, at the
// area's upper right corner.
QPoint posicaoDoPainel(std::optional<QPoint> ponteiro, QSize tamanho, QRect disponivel);

// The status-bar panel as a frameless popup: Esc and a click outside close it. Follows the
// model and the update schedule while open; deletes itself when closed.
class MenuNativo : public QWidget {
    Q_OBJECT

public:
    // A popup needs a parent surface on Wayland, and the main window may be hidden: there the
    // panel is a frameless tool window that closes when it loses the focus (and the compositor
    // places it).
    enum class Forma { popup, janelaDeApoio };
    // The form the platform allows.
    static Forma formaDaPlataforma();

    explicit MenuNativo(const ConteudoDoMenu& conteudo, Forma forma = formaDaPlataforma(), QWidget* pai = nullptr);

    PainelDaBarra* painel() const { return painel_; }
    // Shows the panel by the pointer, on the screen that holds it.
    void abrirEm(std::optional<QPoint> ponteiro);

protected:
    void keyPressEvent(QKeyEvent* evento) override;
    bool event(QEvent* evento) override;

private:
    void atualizar();

    Forma forma_;
    const ConteudoDoMenu& conteudo_;
    PainelDaBarra* painel_;
};

}  // namespace zentrivo::visual

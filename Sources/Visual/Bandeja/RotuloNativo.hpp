#pragma once

#include "Visual/Bandeja/Bandeja.hpp"
#include "Visual/Telas/MenuNativo.hpp"

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zentrivo::visual {

// The status-bar item for the application's whole life. Serves the window request at once
// and on every `PedidoDeJanela::pedido` (a stray signal with nothing pending opens nothing).
// Once the watcher says a host may be there, makes the item: the mark (with a badge while an
// update waits), the tooltip "Velquora Zentrivo", a primary click opening the panel by the
// pointer, and a context menu with the same rows kept current (some hosts show only the
// menu). GUI thread only.
class RotuloNativo : public QObject {
    Q_OBJECT

public:
    static constexpr const char* nome = "Velquora Zentrivo";

    // `modelo`, `pedido` and `atualizacao` (none: updates off) must outlive this object.
    // Without `fabrica` the item is an ItemDoSistema. `aparenciaEscura` and `desktop` choose
    // the fallback image's shade (see imagemClara).
    RotuloNativo(ModeloDoApp& modelo, EstadoDaAtualizacao* atualizacao, PedidoDeJanela& pedido, AcoesDoMenu acoes,
                 std::unique_ptr<VigiaDaBandeja> vigia, FabricaDoItem fabrica = {}, QObject* pai = nullptr);
    ~RotuloNativo() override;

    // None until the watcher answered.
    ItemDaBandeja* item() const { return item_.get(); }
    QMenu* menu() const { return menu_.get(); }
    // The open panel, if any.
    MenuNativo* painel() const { return painel_; }
    const ConteudoDoMenu& conteudo() const { return conteudo_; }

    // Opens the panel by the pointer (closes it when open).
    void abrirPainel(std::optional<QPoint> ponteiro);
    // Redraws the image (after a change of the desktop's appearance).
    void atualizarIcone();

private:
    void servir();
    void criarItem();
    void atualizarMenu();

    ConteudoDoMenu conteudo_;
    EstadoDaAtualizacao* atualizacao_;
    PedidoDeJanela& pedido_;
    std::function<void()> mostrarJanela_;
    std::unique_ptr<VigiaDaBandeja> vigia_;
    FabricaDoItem fabrica_;
    std::unique_ptr<QMenu> menu_;
    QAction* cabecalho_ = nullptr;
    std::vector<QAction*> acoes_;
    std::vector<Linha> linhas_;
    std::unique_ptr<ItemDaBandeja> item_;
    QPointer<MenuNativo> painel_;
};

// A text of the menu as QMenu shows it literally ("&" doubled, so it marks no shortcut).
QString textoDeMenu(const QString& texto);

}  // namespace zentrivo::visual

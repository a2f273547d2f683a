#include "Visual/Bandeja/RotuloNativo.hpp"

#include "Visual/Desenho/Aparencia.hpp"
#include "Visual/Telas/Comum.hpp"
#include "Visual/Telas/JanelaNativa.hpp"

#include <QCursor>

#include <cstdlib>

namespace zentrivo::visual {

QString textoDeMenu(const QString& texto) {
    QString r = texto;
    r.replace('&', "&&");
    return r;
}

RotuloNativo::RotuloNativo(ModeloDoApp& modelo, EstadoDaAtualizacao* atualizacao, PedidoDeJanela& pedido, AcoesDoMenu acoes,
                           std::unique_ptr<VigiaDaBandeja> vigia, FabricaDoItem fabrica, QObject* pai)
    : QObject(pai),
      conteudo_(modelo, atualizacao, pedido, acoes),
      atualizacao_(atualizacao),
      pedido_(pedido),
      mostrarJanela_(acoes.mostrarJanela ? acoes.mostrarJanela : [] { trazerJanela(); }),
      vigia_(std::move(vigia)),
      fabrica_(std::move(fabrica)),
      menu_(std::make_unique<QMenu>()) {
    connect(&pedido_, &PedidoDeJanela::pedido, this, &RotuloNativo::servir);
    // A request left before the item existed (the start-up's) is served now.
    servir();

    // The menu's actions belong to this object: clearing the menu only takes them out.
    cabecalho_ = new QAction(this);
    cabecalho_->setEnabled(false);
    conteudo_.observar(this, [this] {
        atualizarMenu();
        atualizarIcone();
    });
    atualizarMenu();

    if (vigia_) {
        vigia_->aoFicarPronta([this](bool) { criarItem(); });
    } else {
        criarItem();
    }
}

RotuloNativo::~RotuloNativo() {
    if (painel_) delete painel_.data();
}

void RotuloNativo::servir() {
    if (pedido_.atender()) mostrarJanela_();
}

void RotuloNativo::criarItem() {
    if (item_) return;
    item_ = fabrica_ ? fabrica_() : std::make_unique<ItemDoSistema>();
    if (!item_) return;
    item_->definirDica(nome);
    item_->definirMenu(menu_.get());
    connect(item_.get(), &ItemDaBandeja::clicado, this, [this] {
        // The host gives no geometry for the item: the panel opens by the pointer.
        abrirPainel(QCursor::pos());
    });
    atualizarIcone();
    item_->mostrar();
}

void RotuloNativo::atualizarIcone() {
    if (!item_) return;
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    bool clara = imagemClara(aparenciaAtual() == Aparencia::escura, desktop ? QString::fromUtf8(desktop) : QString());
    bool pendente = atualizacao_ && atualizacao_->pendente().has_value();
    item_->definirIcone(iconeDoRotulo(clara, pendente));
}

void RotuloNativo::abrirPainel(std::optional<QPoint> ponteiro) {
    if (painel_) {
        painel_->close();
        return;
    }
    painel_ = new MenuNativo(conteudo_);
    painel_->abrirEm(ponteiro);
}

void RotuloNativo::atualizarMenu() {
    SituacaoDaBarra::Situacao s = conteudo_.situacao();
    QString cabecalho = qtexto(s.texto);
    if (s.detalhe) cabecalho += QString::fromUtf8(" — ") + qtexto(*s.detalhe);
    cabecalho_->setText(textoDeMenu(cabecalho));

    // The menu has no panel to close. Row actions are reused by position and never deleted, so
    // a change made by the action being triggered cannot delete it under its own signal.
    linhas_ = conteudo_.linhas([] {});
    std::size_t semSecundarias = 0;
    for (const Linha& l : linhas_)
        if (!l.secundaria) ++semSecundarias;
    for (std::size_t i = acoes_.size(); i < linhas_.size(); ++i) {
        QAction* a = new QAction(this);
        connect(a, &QAction::triggered, this, [this, i] {
            if (i >= linhas_.size()) return;
            auto acao = linhas_[i].acao;
            if (acao) acao();
        });
        acoes_.push_back(a);
    }
    // Rows in order; a separator before the secondary rows ("Fechar o app").
    menu_->clear();
    menu_->addAction(cabecalho_);
    menu_->addSeparator();
    for (std::size_t i = 0; i < linhas_.size(); ++i) {
        const Linha& l = linhas_[i];
        if (i == semSecundarias && i > 0) menu_->addSeparator();
        QString texto = l.titulo;
        if (l.descricao && !l.descricao->isEmpty()) texto += QString::fromUtf8(" — ") + *l.descricao;
        acoes_[i]->setText(textoDeMenu(texto));
        menu_->addAction(acoes_[i]);
    }
}

}  // namespace zentrivo::visual

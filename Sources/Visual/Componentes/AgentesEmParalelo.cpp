/*
 * Builds the card's body once, in the constructor, and afterwards changes only the widgets already
 * there. The counters sit in `contadores_` at the index of their tool in `todasAsFerramentas`, and
 * later updates rely on that order. A counter's request goes out as an edited copy, and `agentes_`
 * changes only when the owner calls definirAgentes.
 */
#include "Visual/Componentes/AgentesEmParalelo.hpp"

#include "Visual/Componentes/Contador.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Componentes/SiglaDaFerramenta.hpp"
#include "Visual/Desenho/Fonte.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zentrivo::visual {

AgentesEmParalelo::AgentesEmParalelo(AgentesConfig agentes, bool ocupado, QWidget* pai)
    : Card(QString("Agentes em paralelo"), QString::fromUtf8("Nesta máquina, por ferramenta, sem limite"), Espaco::padrao, {},
           nullptr, pai),
      agentes_(agentes),
      ocupado_(ocupado) {
    // Built here and not passed to Card's constructor, because corpo() reads `agentes_` and
    // `ocupado_`, which are initialised after the base.
    definirConteudo(corpo());
}

QWidget* AgentesEmParalelo::corpo() {
    auto* widget = new QWidget;
    auto* coluna = new QVBoxLayout(widget);
    coluna->setSpacing(12);
    coluna->setContentsMargins(0, 0, 0, 0);

    ferramentas_ = new QWidget;
    auto* linha = new QHBoxLayout(ferramentas_);
    linha->setSpacing(20);
    linha->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < todasAsFerramentas.size(); ++i) {
        Ferramenta f = todasAsFerramentas[i];
        auto* entrada = new QHBoxLayout;
        entrada->setSpacing(8);
        entrada->addWidget(new SiglaDaFerramenta(f), 0, Qt::AlignVCenter);
        QString nomeDaFerramenta = QString::fromUtf8(nome(f).data(), static_cast<qsizetype>(nome(f).size()));
        auto* contador = new Contador(agentes_[f], nomeDaFerramenta);
        // The copy is taken at the press, so it starts from the latest counts. With 2 and 3
        // stored, asking for 4 on the first tool emits 4 and 3, while `agentes_` still holds 2 and
        // 3.
        QObject::connect(contador, &Contador::pedido, this, [this, f](std::int64_t novo) {
            AgentesConfig copia = agentes_;
            copia[f] = novo;  // a negative count is stored as 0
            emit pedido(copia);
        });
        contadores_[i] = contador;
        entrada->addWidget(contador, 0, Qt::AlignVCenter);
        linha->addLayout(entrada);
    }
    linha->addStretch(1);
    // Disabling the container disables the counters inside it and leaves the explanation at its
    // normal look.
    ferramentas_->setEnabled(!ocupado_);
    coluna->addWidget(ferramentas_);

    auto* explicacao = new Rotulo(QString::fromUtf8("Cada agente faz um card por vez, de qualquer papel que a ferramenta "
                                                    "faz. O revisor é sempre de ferramenta diferente da que desenvolveu. "
                                                    "Ao diminuir, quem está no meio de um card termina antes de parar."),
                                  Fonte::sans(13, 400), CorTema::suave);
    explicacao->setWordWrap(true);
    coluna->addWidget(explicacao);
    return widget;
}

void AgentesEmParalelo::definirAgentes(AgentesConfig agentes) {
    agentes_ = agentes;
    for (std::size_t i = 0; i < todasAsFerramentas.size(); ++i) contadores_[i]->definirValor(agentes_[todasAsFerramentas[i]]);
}

void AgentesEmParalelo::definirOcupado(bool ocupado) {
    ocupado_ = ocupado;
    ferramentas_->setEnabled(!ocupado);
}

}  // namespace zentrivo::visual

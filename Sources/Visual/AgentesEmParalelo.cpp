/*
 * Builds the card body first, as a free widget, and hands it to the base card together with the
 * titles. Each counter reports through a closure that holds its own copy of the counts and of the
 * callback, so nothing here stores a changed value: the new counts leave through the callback
 * alone.
 */
#include "Visual/AgentesEmParalelo.hpp"

#include "Visual/Contador.hpp"
#include "Visual/Fonte.hpp"
#include "Visual/Rotulo.hpp"
#include "Visual/SiglaDaFerramenta.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zentrivo::visual {

namespace {

QWidget* corpo(AgentesConfig agentes, bool ocupado, const std::function<void(AgentesConfig)>& mudar) {
    auto* widget = new QWidget;
    auto* coluna = new QVBoxLayout(widget);
    coluna->setSpacing(12);
    coluna->setContentsMargins(0, 0, 0, 0);

    auto* ferramentas = new QWidget;
    auto* linha = new QHBoxLayout(ferramentas);
    linha->setSpacing(20);
    linha->setContentsMargins(0, 0, 0, 0);
    for (Ferramenta f : todasAsFerramentas) {
        auto* entrada = new QHBoxLayout;
        entrada->setSpacing(8);
        entrada->addWidget(new SiglaDaFerramenta(f), 0, Qt::AlignVCenter);
        QString nomeDaFerramenta = QString::fromUtf8(nome(f).data(), static_cast<qsizetype>(nome(f).size()));
        // The closure starts from the counts given at construction, so after a change the card
        // must be rebuilt with the new counts before another counter is used. From counts 2 and 1,
        // raising the first to 3 hands over 3 and 1.
        entrada->addWidget(new Contador(agentes[f], nomeDaFerramenta,
                                        [agentes, f, mudar](std::int64_t novo) {
                                            AgentesConfig copia = agentes;
                                            copia[f] = novo;  // a negative count is stored as 0
                                            mudar(copia);
                                        }),
                           0, Qt::AlignVCenter);
        linha->addLayout(entrada);
    }
    linha->addStretch(1);
    // Disabling the row's parent widget disables its counters too, while the explanation, placed
    // outside it, keeps its normal look.
    ferramentas->setEnabled(!ocupado);
    coluna->addWidget(ferramentas);

    auto* explicacao = new Rotulo(QString::fromUtf8("Cada agente faz um card por vez, de qualquer papel que a ferramenta "
                                                    "faz. O revisor é sempre de ferramenta diferente da que desenvolveu. "
                                                    "Ao diminuir, quem está no meio de um card termina antes de parar."),
                                  Fonte::sans(13, 400), CorTema::suave);
    explicacao->setWordWrap(true);
    coluna->addWidget(explicacao);
    return widget;
}

}  // namespace

// `corpo` runs before the base is constructed, so it must stay a free function that uses nothing
// of this object.
AgentesEmParalelo::AgentesEmParalelo(AgentesConfig agentes, bool ocupado, std::function<void(AgentesConfig)> mudar,
                                     QWidget* pai)
    : Card(QString("Agentes em paralelo"), QString::fromUtf8("Nesta máquina, por ferramenta, sem limite"),
           Espaco::padrao, {}, corpo(agentes, ocupado, mudar), pai) {}

}  // namespace zentrivo::visual

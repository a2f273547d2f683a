/*
 * Builds the machine page once and then refills the same widgets from a snapshot of the machine,
 * the last check's items and a busy flag. The constructor creates and wires the controls, keeps
 * pointers to those that change, and ends by calling the one method that writes state into them.
 * Later updates go through `definir`, which stores the new values and calls that same method, so
 * the stored members are the only source of what is shown. Clicks go the other way: each calls an
 * action handed in at construction, and the page changes only when `definir` is called again.
 */
#include "Visual/Telas/TelaMaquina.hpp"

#include "Nucleo/Base/Formato.hpp"
#include "Visual/Componentes/AgentesEmParalelo.hpp"
#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/Cabecalho.hpp"
#include "Visual/Componentes/Card.hpp"
#include "Visual/Componentes/Kpi.hpp"
#include "Visual/Componentes/Lista.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Componentes/Vazio.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Telas/Comum.hpp"
#include "Visual/Telas/ListaPorChave.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zentrivo::visual {

TelaMaquina::Situacao TelaMaquina::situacao(const RetratoDaMaquina& retrato) {
    // The pause is tested first because a paused machine may still have an agent finishing its
    // card: with a pause set and one run in progress the answer is "Pausada", not "Trabalhando".
    if (retrato.pausada) return {"Pausada", Selo::Tom::neutro};
    if (!retrato.emExecucao.empty()) return {"Trabalhando", Selo::Tom::sucesso};
    return {"Funcionando", Selo::Tom::sucesso};
}

namespace {

using V = EstiloBotao::Variante;

// A pause reply: its card key (or "—"), the text with sender and time, and, only for a reply
// with an id, "Confirmar" and "Descartar".
class LinhaDaResposta : public ItemLista {
public:
    // Delegates to the private constructor so that each widget is created once and the same
    // pointer reaches both the base row and the member that updates it later.
    LinhaDaResposta()
        : LinhaDaResposta(new Rotulo({}, Fonte::mono(13, 400), CorTema::texto),
                          preenchendo(new Rotulo({}, Fonte::sans(13.5, 400), CorTema::texto), true),
                          new Botao("Confirmar", {.variante = V::primario}),
                          new Botao("Descartar", {.variante = V::secundario})) {}

    // Rewrites the whole row, so one widget can show successive versions of a message. The id is
    // stored here because the click handlers read it from the row.
    void definir(const MensagemDoChat& m, const Fuso& fuso, bool ocupado) {
        id_ = m.id;
        definirTexto(chave_, m.chave ? qtexto(*m.chave) : QString::fromUtf8("—"));
        // A message "pode seguir" with no sender name becomes "pode seguir · sem nome, " followed
        // by the hour in `fuso`.
        definirTexto(texto_, qtexto(m.texto + " · " + m.nome.value_or("sem nome") + ", " + Formato::hora(m.em, fuso)));
        confirmar_->setVisible(id_.has_value());
        descartar_->setVisible(id_.has_value());
        confirmar_->setEnabled(!ocupado);
        descartar_->setEnabled(!ocupado);
    }
    const std::optional<std::string>& id() const { return id_; }
    Botao* confirmar() const { return confirmar_; }
    Botao* descartar() const { return descartar_; }

private:
    LinhaDaResposta(Rotulo* chave, Rotulo* texto, Botao* confirmar, Botao* descartar)
        : ItemLista(false, {chave, texto, confirmar, descartar}),
          chave_(chave),
          texto_(texto),
          confirmar_(confirmar),
          descartar_(descartar) {}
    // Id of the message shown now, empty when it has none; both buttons are then hidden and a
    // decision has nothing to refer to.
    std::optional<std::string> id_;
    Rotulo* chave_;
    Rotulo* texto_;
    Botao* confirmar_;
    Botao* descartar_;
};

// One item of the readiness check: "Ok" or "Falhou" and its text.
class LinhaDaVerificacao : public ItemLista {
public:
    LinhaDaVerificacao()
        : LinhaDaVerificacao(new Selo("Ok", Selo::Tom::sucesso, true),
                             preenchendo(new Rotulo({}, Fonte::sans(13.5, 400), CorTema::texto), true)) {}

    // Sets text and tone together on every call, so a row that showed "Falhou" returns fully to
    // "Ok" when the item passes.
    void definir(const ItemDaVerificacao& item) {
        selo_->definir(item.ok ? QString("Ok") : QString("Falhou"), item.ok ? Selo::Tom::sucesso : Selo::Tom::erro);
        definirTexto(texto_, qtexto(item.texto));
    }

private:
    LinhaDaVerificacao(Selo* selo, Rotulo* texto) : ItemLista(false, {selo, texto}), selo_(selo), texto_(texto) {}
    Selo* selo_;
    Rotulo* texto_;
};

}  // namespace

// Plain pointers to the widgets that change after construction; this struct deletes none of them.
// All are set by the constructor before the first `mostrar`, which uses them without a null check.
struct TelaMaquina::Partes {
    Botao* verificar = nullptr;
    Botao* rodarCiclo = nullptr;
    Selo* situacao = nullptr;
    Kpi* situacaoKpi = nullptr;
    Kpi* versao = nullptr;
    Kpi* emExecucao = nullptr;
    Kpi* fila = nullptr;
    Botao* pausar = nullptr;
    Botao* retomar = nullptr;
    Rotulo* pausadaPor = nullptr;
    CampoDeLeitura* maquina = nullptr;
    CampoDeLeitura* projeto = nullptr;
    AgentesEmParalelo* agentes = nullptr;
    Card* respostas = nullptr;
    // Optional because the keyed list needs the layout of a `Lista` that does not exist yet when
    // `Partes` is created; it is filled in by `emplace`.
    std::optional<ListaPorChave<LinhaDaResposta>> linhasDeResposta;
    Vazio* semVerificacao = nullptr;
    QWidget* listaDaVerificacao = nullptr;
    std::optional<ListaPorChave<LinhaDaVerificacao>> linhasDaVerificacao;
};

TelaMaquina::TelaMaquina(RetratoDaMaquina retrato, std::vector<ItemDaVerificacao> verificacao, bool ocupado, Acoes acoes,
                         const Fuso& fuso, QWidget* pai)
    : Pagina(pai),
      retrato_(std::move(retrato)),
      verificacao_(std::move(verificacao)),
      ocupado_(ocupado),
      acoes_(std::move(acoes)),
      fuso_(fuso),
      partes_(std::make_unique<Partes>()) {
    Partes& p = *partes_;
    // Each control calls its action only when the window model gave one.
    auto chamar = [this](std::function<void()> Acoes::*acao) {
        // The action is looked up in `acoes_` at the click, through the member pointer. The test
        // matters because calling an empty `std::function` throws.
        return [this, acao] {
            if (acoes_.*acao) (acoes_.*acao)();
        };
    };

    p.verificar = new Botao("Verificar", {.variante = V::secundario});
    connect(p.verificar, &QAbstractButton::clicked, this, chamar(&Acoes::verificar));
    p.rodarCiclo = new Botao("Rodar ciclo agora", {.variante = V::primario});
    connect(p.rodarCiclo, &QAbstractButton::clicked, this, chamar(&Acoes::rodarCiclo));
    adicionar(new Cabecalho(QString::fromUtf8("Máquina"), QString::fromUtf8("Controle desta máquina e agentes em paralelo"), {},
                            {p.verificar, p.rodarCiclo}));

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    // The badge keeps its own face inside the tile (the tile sets the value's font).
    auto* selo = new QWidget;
    auto* seloLinha = new QHBoxLayout(selo);
    seloLinha->setContentsMargins(0, 0, 0, 0);
    // The text and tone here are only a start value: `mostrar` replaces them before the
    // constructor returns.
    p.situacao = new Selo("Funcionando", Selo::Tom::sucesso, true);
    seloLinha->addWidget(p.situacao);
    p.situacaoKpi = new Kpi(QString::fromUtf8("Situação"), QString(), selo);
    p.versao = new Kpi(QString::fromUtf8("Versão"), QString(), QString::fromUtf8("núcleo nativo"));
    p.emExecucao = new Kpi(QString::fromUtf8("Agentes em execução"), QString(), QString());
    p.fila = new Kpi("Fila do Portal", QString(), QString());
    for (Kpi* k : {p.situacaoKpi, p.versao, p.emExecucao, p.fila}) tiles->addWidget(k, 1, Qt::AlignVCenter);
    adicionar(tiles);

    auto* controle = new QWidget;
    auto* coluna = disposicao<QVBoxLayout>(12, controle);
    auto* pausa = new QHBoxLayout;
    pausa->setSpacing(12);
    p.pausar = new Botao("Pausar", {.variante = V::secundario});
    connect(p.pausar, &QAbstractButton::clicked, this, chamar(&Acoes::pausar));
    p.retomar = new Botao("Retomar", {.variante = V::primario});
    connect(p.retomar, &QAbstractButton::clicked, this, chamar(&Acoes::retomar));
    p.pausadaPor = preenchendo(new Rotulo({}, Fonte::sans(13, 400), CorTema::suave), true);
    pausa->addWidget(p.pausar, 0, Qt::AlignVCenter);
    pausa->addWidget(p.retomar, 0, Qt::AlignVCenter);
    pausa->addWidget(p.pausadaPor, 1, Qt::AlignVCenter);
    // While the machine runs, the pause label is hidden and leaves the layout; this stretch then
    // takes the spare width and keeps the button at the left.
    pausa->addStretch(0);
    coluna->addLayout(pausa);
    auto* explicacao = new Rotulo(QString::fromUtf8("Pausar: a máquina para de pegar card novo; o agente no meio de um card "
                                                    "termina. Pausada, o mesmo botão vira Retomar."),
                                  Fonte::sans(13.5, 400), CorTema::suave);
    explicacao->setWordWrap(true);
    coluna->addWidget(explicacao);
    auto* campos = new QHBoxLayout;
    campos->setSpacing(16);
    p.maquina = new CampoDeLeitura(QString::fromUtf8("Nome da máquina"), QString());
    p.projeto = new CampoDeLeitura("Projeto", QString());
    campos->addWidget(p.maquina, 1, Qt::AlignVCenter);
    campos->addWidget(p.projeto, 1, Qt::AlignVCenter);
    coluna->addLayout(campos);

    auto* fileira = new QHBoxLayout;
    fileira->setSpacing(16);
    fileira->setAlignment(Qt::AlignTop);
    fileira->addWidget(new Card("Controle", std::nullopt, Card::Espaco::padrao, {}, controle), 1);
    p.agentes = new AgentesEmParalelo(retrato_.agentes, ocupado_);
    connect(p.agentes, &AgentesEmParalelo::pedido, this, [this](AgentesConfig a) {
        if (acoes_.mudarAgentes) acoes_.mudarAgentes(a);
    });
    fileira->addWidget(p.agentes, 1);
    adicionar(fileira);

    auto* respostas = new Lista({});
    // The cast is not checked at run time, so `Lista` must keep a box layout for this and for the
    // check list below.
    p.linhasDeResposta.emplace(static_cast<QBoxLayout*>(respostas->layout()));
    p.respostas =
        new Card("Respostas da pausa", QString::fromUtf8("Chegaram no chat com a máquina pausada. Só valem se você confirmar."),
                 Card::Espaco::padrao, {}, respostas);
    adicionar(p.respostas);

    auto* verificar = new QWidget;
    auto* verificarLinhas = new QVBoxLayout(verificar);
    verificarLinhas->setContentsMargins(0, 0, 0, 0);
    // Shares the card with the list added next; `mostrar` shows exactly one of the two.
    p.semVerificacao = new Vazio(QString::fromUtf8("O resultado aparece depois do primeiro Verificar."), false);
    verificarLinhas->addWidget(p.semVerificacao);
    p.listaDaVerificacao = new Lista({});
    p.linhasDaVerificacao.emplace(static_cast<QBoxLayout*>(p.listaDaVerificacao->layout()));
    verificarLinhas->addWidget(p.listaDaVerificacao);
    adicionar(new Card(QString::fromUtf8("Verificação"), QString("Teams e SharePoint, conferidos pelo Verificar"),
                       Card::Espaco::padrao, {}, verificar));
    // Must stay last: it dereferences every part, including both keyed lists.
    mostrar();
}

// Defined here, where `Partes` is complete, because the `unique_ptr` needs the full type to delete
// it.
TelaMaquina::~TelaMaquina() = default;

Botao* TelaMaquina::botaoVerificar() const { return partes_->verificar; }
Botao* TelaMaquina::botaoRodarCiclo() const { return partes_->rodarCiclo; }
Botao* TelaMaquina::botaoPausar() const { return partes_->pausar; }
Botao* TelaMaquina::botaoRetomar() const { return partes_->retomar; }

bool TelaMaquina::definir(RetratoDaMaquina retrato, std::vector<ItemDaVerificacao> verificacao, bool ocupado) {
    // Compared before anything is moved, and all three must match: the same snapshot with a
    // changed `ocupado` still has to refresh the buttons.
    if (retrato == retrato_ && verificacao == verificacao_ && ocupado == ocupado_) return false;
    retrato_ = std::move(retrato);
    verificacao_ = std::move(verificacao);
    ocupado_ = ocupado;
    mostrar();
    return true;
}

// Writes every changing part from the members alone, whatever was shown before, so it can run any
// number of times.
void TelaMaquina::mostrar() {
    Partes& p = *partes_;
    const RetratoDaMaquina& r = retrato_;
    const bool pausada = r.pausada.has_value();
    p.verificar->setEnabled(!ocupado_);
    // A cycle cannot be requested during a pause, while the check above stays available.
    p.rodarCiclo->setEnabled(!ocupado_ && !pausada);

    Situacao s = situacao(r);
    p.situacao->definir(s.texto, s.tom);
    p.situacaoKpi->definirNota("projeto " + qtexto(r.projeto));
    p.versao->definirValor(qtexto(r.versao));
    p.emExecucao->definirValor(QString::number(r.emExecucao.size()));
    p.emExecucao->definirNota("de " + qtexto(Formato::plural(r.agentes.total(), "agente", "agentes")) + " em paralelo");
    p.fila->definirValor(QString::number(r.fila.eventos));
    // With 0 set apart the note is "esperando envio"; with 3 it is "esperando · 3 separados".
    p.fila->definirNota(r.fila.separados < 1
                            ? QString("esperando envio")
                            : QString::fromUtf8("esperando · ") + QString::number(r.fila.separados) + " separados");

    // The two buttons swap places on the same condition, so exactly one is visible.
    p.pausar->setVisible(!pausada);
    p.retomar->setVisible(pausada);
    p.pausadaPor->setVisible(pausada);
    p.pausar->setEnabled(!ocupado_);
    p.retomar->setEnabled(!ocupado_);
    // The pause details exist only under this condition. An empty reason ends the sentence after
    // the hour; a reason "manutenção" gives ": manutenção." instead. When not paused, the old text
    // stays in the hidden label.
    if (pausada) {
        std::string texto = "Pausada por " + r.pausada->por + " às " + Formato::hora(r.pausada->em, fuso_);
        if (!r.pausada->motivo.empty()) texto += ": " + r.pausada->motivo;
        definirTexto(p.pausadaPor, qtexto(texto + "."));
    }
    p.maquina->definirValor(qtexto(r.maquina));
    p.projeto->definirValor(qtexto(r.projeto));
    p.agentes->definirAgentes(r.agentes);
    p.agentes->definirOcupado(ocupado_);

    // The card disappears with no replies, but the list is still updated below, so it also
    // receives the empty set.
    p.respostas->setVisible(!r.respostasDaPausa.empty());
    p.linhasDeResposta->definir(
        r.respostasDaPausa, [](const MensagemDoChat& m) { return m.id.value_or(std::string()); },
        [&](const MensagemDoChat&) {
            // The buttons are connected where the row is created, not where it is updated;
            // connecting on each update would make one click send the decision several times.
            auto* l = new LinhaDaResposta;
            // Captures the row rather than the message, so a click sends the id the row holds at
            // that moment, and does nothing without an id or an action.
            auto decidir = [this, l](bool confirmar) {
                if (l->id() && acoes_.decidirResposta) acoes_.decidirResposta(*l->id(), confirmar);
            };
            connect(l->confirmar(), &QAbstractButton::clicked, this, [decidir] { decidir(true); });
            connect(l->descartar(), &QAbstractButton::clicked, this, [decidir] { decidir(false); });
            return l;
        },
        [&](LinhaDaResposta* l, const MensagemDoChat& m) { l->definir(m, fuso_, ocupado_); });

    p.semVerificacao->setVisible(verificacao_.empty());
    p.listaDaVerificacao->setVisible(!verificacao_.empty());
    // Rows are matched by the item's `nome`, so a new check result can change the outcome and text
    // of a row under the same key. These rows have no controls, so creating one needs no wiring.
    p.linhasDaVerificacao->definir(
        verificacao_, [](const ItemDaVerificacao& i) { return i.nome; },
        [](const ItemDaVerificacao&) { return new LinhaDaVerificacao; },
        [](LinhaDaVerificacao* l, const ItemDaVerificacao& i) { l->definir(i); });
}

}  // namespace zentrivo::visual

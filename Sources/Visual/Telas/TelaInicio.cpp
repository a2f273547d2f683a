/*
 * Lays out a live view of one machine: its situation, today's counters, the runs in progress by
 * stage and the agents per tool. The widgets, including a pause row for each tool and a column for
 * each stage, are made once in the constructor. `definir` then stores a new snapshot with the busy
 * flag, and `mostrar` decides what is visible and what it says. Requests go the other way: the
 * resume button and the agents panel call the functions received at construction and change
 * nothing in the page themselves.
 */
#include "Visual/Telas/TelaInicio.hpp"

#include "Nucleo/Base/Formato.hpp"
#include "Visual/Componentes/AgentesEmParalelo.hpp"
#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/Cabecalho.hpp"
#include "Visual/Componentes/Card.hpp"
#include "Visual/Componentes/Kpi.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Componentes/Selo.hpp"
#include "Visual/Componentes/SiglaDaFerramenta.hpp"
#include "Visual/Componentes/Vazio.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Desenho/Tokens.hpp"
#include "Visual/Telas/Comum.hpp"
#include "Visual/Telas/ListaPorChave.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <array>

namespace zentrivo::visual {

namespace {

// One run in progress: the card key (mono, `acento`) and the time since it began on the first
// line, the tool's name below, in a bordered rounded box.
class CaixaDaExecucao : public QWidget {
public:
    CaixaDaExecucao() {
        auto* coluna = new QVBoxLayout(this);
        coluna->setSpacing(2);
        coluna->setContentsMargins(12, 8, 12, 8);
        // The stretch between the two labels pushes the time to the right edge, whatever the
        // length of the key.
        auto* primeira = new QHBoxLayout;
        primeira->setSpacing(4);
        chave_ = new Rotulo({}, Fonte::mono(13, 500), CorTema::acento);
        desde_ = new Rotulo({}, Fonte::sans(12, 400), CorTema::suave);
        primeira->addWidget(chave_);
        primeira->addStretch(1);
        primeira->addWidget(desde_);
        coluna->addLayout(primeira);
        ferramenta_ = new Rotulo({}, Fonte::sans(12, 400), CorTema::suave);
        coluna->addWidget(ferramenta_);
    }

    // The elapsed time is measured against `agora`, which the caller supplies, so the box itself
    // reads no clock.
    void definir(const AgenteEmExecucao& a, Instante agora) {
        definirTexto(chave_, qtexto(a.chave));
        definirTexto(desde_, qtexto(Formato::ha(a.inicio, agora)));
        definirTexto(ferramenta_, qtexto(nome(a.ferramenta)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(CorTema::borda.resolve(), 1));
        p.setBrush(Qt::NoBrush);
        // A pen 1 wide is centred on its path, so the path is moved in by half of that to keep the
        // line inside the widget; the radius shrinks by the same half.
        p.drawPath(retanguloArredondado(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Raio::campo - 0.5));
    }

private:
    Rotulo* chave_;
    Rotulo* desde_;
    Rotulo* ferramenta_;
};

// A stage column of "Em execução": its title, "Nenhum agente" or one box per run.
struct Etapa {
    const char* titulo;
    Papel papel;  // the reviewer's column also lists the UX reviewer's runs
};
// The position here is also the index into `Partes::colunas`, so both arrays need the same length,
// and the order is the order of the columns on screen.
constexpr std::array<Etapa, 4> etapas{
    {{"Analista", Papel::analista}, {"Dev", Papel::dev}, {"UX", Papel::ux}, {"Revisor", Papel::revisor}}};

struct Coluna {
    Rotulo* nenhum = nullptr;
    std::optional<ListaPorChave<CaixaDaExecucao>> caixas;
};

// The row is kept as well as the badge, because hiding the row takes the tool's mark away too.
struct PausaDeUso {
    QWidget* linha = nullptr;
    Selo* selo = nullptr;
};

}  // namespace

struct TelaInicio::Partes {
    Cabecalho* cabecalho = nullptr;
    Selo* pausada = nullptr;
    Rotulo* porQuem = nullptr;
    Botao* retomar = nullptr;
    Selo* trabalhando = nullptr;
    Selo* funcionando = nullptr;
    // Indexed in step with `todasAsFerramentas` and without a bounds test, so it needs at least
    // one slot for each tool in that list.
    std::array<PausaDeUso, 3> pausas{};
    Rotulo* erro = nullptr;
    Kpi* abertos = nullptr;
    Kpi* execucoes = nullptr;
    Kpi* ativos = nullptr;
    std::array<Coluna, 4> colunas{};
    Vazio* semExecucoes = nullptr;
    AgentesEmParalelo* agentes = nullptr;
};

// Builds everything in a fixed order and calls `mostrar` last, since that method uses every
// pointer in `partes_`. Either function may be empty: both are tested before they are called.
TelaInicio::TelaInicio(RetratoDaMaquina retrato, bool ocupado, std::function<void(AgentesConfig)> mudarAgentes,
                       std::function<void()> retomar, const Fuso& fuso, QWidget* pai)
    : Pagina(pai),
      retrato_(std::move(retrato)),
      ocupado_(ocupado),
      mudarAgentes_(std::move(mudarAgentes)),
      retomar_(std::move(retomar)),
      fuso_(fuso),
      partes_(std::make_unique<Partes>()) {
    Partes& p = *partes_;
    p.cabecalho = new Cabecalho("Agora", QString(), {}, {});
    adicionar(p.cabecalho);

    // The machine's situation.
    auto* situacao = new QWidget;
    auto* linhas = disposicao<QVBoxLayout>(8, situacao);
    auto* estado = new QHBoxLayout;
    estado->setSpacing(10);
    p.pausada = new Selo("Pausada", Selo::Tom::neutro, true);
    p.porQuem = new Rotulo({}, Fonte::sans(13.5, 400), CorTema::suave);
    p.porQuem->setWordWrap(true);
    p.porQuem->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    p.retomar = new Botao("Retomar", {.variante = EstiloBotao::Variante::primario});
    connect(p.retomar, &QAbstractButton::clicked, this, [this] {
        if (retomar_) retomar_();
    });
    p.trabalhando = new Selo("Trabalhando", Selo::Tom::sucesso, true);
    p.funcionando = new Selo("Funcionando", Selo::Tom::sucesso, true);
    // All the badges go into the same row, and `mostrar` later leaves just one of them visible.
    // The stretch after them keeps the resume button at the right.
    for (QWidget* w : std::initializer_list<QWidget*>{p.pausada, p.trabalhando, p.funcionando, p.porQuem})
        estado->addWidget(w, 0, Qt::AlignVCenter);
    estado->addStretch(1);
    estado->addWidget(p.retomar, 0, Qt::AlignVCenter);
    linhas->addLayout(estado);
    // A row exists for each tool from the start, so a pause that begins or ends only shows or
    // hides its row and the order never changes.
    for (std::size_t i = 0; i < todasAsFerramentas.size(); ++i) {
        Ferramenta f = todasAsFerramentas[i];
        auto* linha = new QWidget;
        auto* l = disposicao<QHBoxLayout>(10, linha);
        l->addWidget(new SiglaDaFerramenta(f), 0, Qt::AlignVCenter);
        p.pausas[i] = {linha, new Selo({}, Selo::Tom::erro, true)};
        l->addWidget(p.pausas[i].selo, 0, Qt::AlignVCenter);
        l->addStretch(1);
        linhas->addWidget(linha);
    }
    p.erro = new Rotulo({}, Fonte::sans(13, 400), CorTema::erro);
    p.erro->setWordWrap(true);
    linhas->addWidget(p.erro);
    adicionar(new Card(QString::fromUtf8("Situação da máquina"), std::nullopt, Card::Espaco::compacto, {}, situacao));

    // Today's counters.
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(16);
    p.abertos = new Kpi("Cards abertos", QString(), QString::fromUtf8("do projeto, no histórico desta máquina"));
    p.execucoes = new Kpi(QString::fromUtf8("Execuções hoje"), QString(), QString());
    p.ativos = new Kpi("Agentes ativos", QString(), QString::fromUtf8("agentes em paralelo nesta máquina"));
    for (Kpi* k : {p.abertos, p.execucoes, p.ativos}) tiles->addWidget(k, 1, Qt::AlignVCenter);
    adicionar(tiles);

    // The runs in progress and the agents per tool.
    auto* emExecucao = new QWidget;
    auto* blocos = disposicao<QVBoxLayout>(16, emExecucao);
    auto* colunas = new QHBoxLayout;
    colunas->setSpacing(12);
    for (std::size_t i = 0; i < etapas.size(); ++i) {
        auto* caixa = new QWidget;
        auto* coluna = disposicao<QVBoxLayout>(8, caixa);
        coluna->addWidget(new Rotulo(etapas[i].titulo, Fonte::sans(13.5, 600), CorTema::texto));
        p.colunas[i].nenhum = new Rotulo("Nenhum agente", Fonte::sans(13, 400), CorTema::suave);
        p.colunas[i].nenhum->setContentsMargins(0, 6, 0, 6);
        coluna->addWidget(p.colunas[i].nenhum);
        // The title and "Nenhum agente" hold positions 0 and 1, which is what the 2 accounts for.
        // The stretch added next comes after the boxes and keeps a short column at the top.
        p.colunas[i].caixas.emplace(coluna, 2);
        coluna->addStretch(1);
        colunas->addWidget(caixa, 1);
    }
    blocos->addLayout(colunas);
    p.semExecucoes = new Vazio(QString::fromUtf8("Sem execuções hoje. A máquina aguarda o próximo ciclo; os números "
                                                 "aparecem depois da primeira execução."),
                               false);
    p.semExecucoes->setWordWrap(true);
    blocos->addWidget(p.semExecucoes);

    auto* fileira = new QHBoxLayout;
    fileira->setSpacing(16);
    fileira->setAlignment(Qt::AlignTop);
    // With factors 155 and 100 this card gets about 61% of the row and the agents panel about 39%,
    // as far as minimum sizes allow.
    fileira->addWidget(
        new Card(QString::fromUtf8("Em execução"), QString::fromUtf8("Cards com agente trabalhando agora nesta máquina"),
                 Card::Espaco::padrao, {}, emExecucao),
        155);
    p.agentes = new AgentesEmParalelo(retrato_.agentes, ocupado_);
    // The panel only asks for a change; the new numbers reach the page when a later snapshot comes
    // in through `definir`.
    connect(p.agentes, &AgentesEmParalelo::pedido, this, [this](AgentesConfig a) {
        if (mudarAgentes_) mudarAgentes_(a);
    });
    fileira->addWidget(p.agentes, 100);
    adicionar(fileira);
    mostrar();
}

// Placed where `Partes` is complete, which the `unique_ptr` needs in order to delete it.
TelaInicio::~TelaInicio() = default;

Botao* TelaInicio::botaoRetomar() const { return partes_->retomar; }

// A change in the busy flag alone also refreshes the page, because the resume button and the
// agents panel depend on it.
bool TelaInicio::definir(RetratoDaMaquina retrato, bool ocupado) {
    if (retrato == retrato_ && ocupado == ocupado_) return false;
    retrato_ = std::move(retrato);
    ocupado_ = ocupado;
    mostrar();
    return true;
}

// Goes through the page from top to bottom and sets each visibility on every call, so nothing
// depends on which snapshot was shown before.
void TelaInicio::mostrar() {
    Partes& p = *partes_;
    const RetratoDaMaquina& r = retrato_;
    p.cabecalho->definirDescricao(qtexto(r.maquina) + QString::fromUtf8(" · ") + qtexto(r.projeto) +
                                  QString::fromUtf8(" · atualizado às ") + qtexto(Formato::hora(r.geradoEm, fuso_)));

    // A pause wins over the other two: a paused machine with runs still going shows "Pausada", not
    // "Trabalhando". Without a pause, the list of runs decides between the remaining badges.
    const bool pausada = r.pausada.has_value();
    p.pausada->setVisible(pausada);
    p.porQuem->setVisible(pausada);
    p.retomar->setVisible(pausada);
    p.retomar->setEnabled(!ocupado_);
    p.trabalhando->setVisible(!pausada && !r.emExecucao.empty());
    p.funcionando->setVisible(!pausada && r.emExecucao.empty());
    // The pause is read only inside this test. The label keeps its old text otherwise, but it was
    // hidden just above.
    if (pausada) {
        std::string texto = "por " + r.pausada->por + " às " + Formato::hora(r.pausada->em, fuso_);
        // An empty reason drops the colon as well, so the sentence ends at the time.
        if (!r.pausada->motivo.empty()) texto += ": " + r.pausada->motivo;
        definirTexto(p.porQuem, qtexto(texto));
    }
    for (std::size_t i = 0; i < todasAsFerramentas.size(); ++i) {
        Ferramenta f = todasAsFerramentas[i];
        // A tool counts as paused when the map has an entry for it, and the entry's value is the
        // end time shown; that time is not compared with the present.
        auto fim = r.pausas.find(f);
        p.pausas[i].linha->setVisible(fim != r.pausas.end());
        if (fim != r.pausas.end())
            p.pausas[i].selo->definir(qtexto(std::string(nome(f)) + " em pausa até " + Formato::hora(fim->second, fuso_)),
                                      Selo::Tom::erro);
    }
    // The failure adds one line and hides nothing: the counters and columns below still show the
    // snapshot's values.
    p.erro->setVisible(r.erro.has_value());
    if (r.erro) definirTexto(p.erro, QString::fromUtf8("O histórico não pôde ser lido: ") + qtexto(*r.erro));

    p.abertos->definirValor(QString::number(r.hoje.abertos));
    p.execucoes->definirValor(QString::number(r.hoje.execucoes));
    p.execucoes->definirNota(r.hoje.falhas < 1 ? QString("nenhuma falha")
                                               : qtexto(Formato::plural(r.hoje.falhas, "falha", "falhas")));
    // Two runs in progress with a configured total of 5 read "2 de 5".
    p.ativos->definirValor(QString::number(r.emExecucao.size()) + " de " + QString::number(r.agentes.total()));

    for (std::size_t i = 0; i < etapas.size(); ++i) {
        std::vector<AgenteEmExecucao> runs = emExecucao(r, etapas[i].papel);
        p.colunas[i].nenhum->setVisible(runs.empty());
        // Keyed by the run's id and not by the card's key, so two runs on one card get two boxes.
        // The time passed is the snapshot's, which makes the elapsed times agree with the
        // "atualizado às" in the header.
        p.colunas[i].caixas->definir(
            runs, [](const AgenteEmExecucao& a) { return a.id.texto(); },
            [](const AgenteEmExecucao&) { return new CaixaDaExecucao; },
            [&](CaixaDaExecucao* c, const AgenteEmExecucao& a) { c->definir(a, r.geradoEm); });
    }
    // Both conditions are needed: a run that has already finished today keeps this notice hidden
    // even while all four columns say "Nenhum agente".
    p.semExecucoes->setVisible(r.emExecucao.empty() && r.hoje.execucoes == 0);

    // The panel got its first values in the constructor; these calls bring it up to date with each
    // later snapshot and busy flag.
    p.agentes->definirAgentes(r.agentes);
    p.agentes->definirOcupado(ocupado_);
}

}  // namespace zentrivo::visual

/*
 * Builds the setup assistant's page and the contents of its sign-in, project and completion steps.
 * The page creates its panels once and keeps them, then shows the one that matches the model's
 * current step. Clicks go to the model, and its `mudou` signal brings control back to
 * `TelaAssistente::mostrar`, which rewrites the step list, header, current panel and progress line
 * from the model. The panels therefore never switch steps on their own: a move becomes visible
 * when the model reports it. Several widgets start with empty or partial texts that the first
 * `mostrar` completes.
 */
#include "Visual/Telas/TelaAssistente.hpp"

#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/BotaoLivre.hpp"
#include "Visual/Componentes/Cabecalho.hpp"
#include "Visual/Componentes/Card.hpp"
#include "Visual/Componentes/Marcador.hpp"
#include "Visual/Componentes/Orbita.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Componentes/SiglaDaFerramenta.hpp"
#include "Visual/Componentes/Vazio.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Telas/Comum.hpp"
#include "Visual/Telas/ListaPorChave.hpp"
#include "Visual/Telas/PecasDoAssistente.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include <array>

namespace zentrivo::visual {

namespace assistente {

namespace {

using V = EstiloBotao::Variante;
using Tom = Selo::Tom;

// --- Entrar ---

class Entrar : public Painel {
public:
    explicit Entrar(ModeloDoAssistente& modelo) : Painel(modelo) {
        auto* corpo = new QWidget;
        auto* coluna = disposicao<QVBoxLayout>(16, corpo);
        linha_ = new Linha;
        coluna->addWidget(linha_);
        // `nullopt` leaves out the back button, as no step comes before this one.
        coluna->addWidget(rodape(std::nullopt, [](ModeloDoAssistente& m) { m.ir(Passo::projeto); }));
        disposicao<QVBoxLayout>(0, this)->addWidget(
            new Card(QString::fromUtf8("Esta máquina está ligada à sua conta"),
                     QString::fromUtf8("Configure o acesso, as ferramentas e os agentes desta máquina."), Card::Espaco::padrao,
                     {}, corpo));
    }

    void mostrar(const ModeloDoAssistente& m) override {
        // The fallback replaces just the name: without a person, a machine called "pc1" reads
        // "Conta do Portal · pc1".
        linha_->definir(qtexto(m.pessoa().value_or("Conta do Portal") + " · " + m.maquina()),
                        QString::fromUtf8("Token próprio da máquina ligado à sua conta, guardado pelo app."), "Ligada",
                        Tom::sucesso);
        definirRodape(m, "Continuar", false);
    }

private:
    Linha* linha_;
};

// --- Projeto ---

// A project to choose: its round mark, key and name; a click chooses it.
class LinhaDoProjeto : public ItemLista {
public:
    // Delegates to the private constructor because the base class needs the child widgets in its
    // initialiser, before this class's own members can hold them. The widgets are created here and
    // passed on, so both the base and the members get the same pointers.
    LinhaDoProjeto()
        : LinhaDoProjeto(new Marcador(false, true), new Rotulo({}, Fonte::mono(13, 400), CorTema::texto),
                         preenchendo(new Rotulo({}, Fonte::sans(13.5, 400), CorTema::texto), false)) {}

    void definir(const ProjetoDaPessoa& p, bool escolhido) {
        chave = p.chave;
        marca_->definirMarcado(escolhido);
        definirTexto(chave_, qtexto(p.chave));
        definirTexto(nome_, qtexto(p.nome));
    }
    // Read by the click handler at the time of the click, so it must be kept in step with the
    // project the row displays.
    std::string chave;

private:
    LinhaDoProjeto(Marcador* marca, Rotulo* chaveRotulo, Rotulo* nome)
        : ItemLista(true, {marca, chaveRotulo, nome}), marca_(marca), chave_(chaveRotulo), nome_(nome) {}
    Marcador* marca_;
    Rotulo* chave_;
    Rotulo* nome_;
};

// Shows either the empty notice with its reload button or the list of projects, depending on
// whether the model has any.
class Projeto : public Painel {
public:
    explicit Projeto(ModeloDoAssistente& modelo) : Painel(modelo) {
        auto* corpo = new QWidget;
        auto* coluna = disposicao<QVBoxLayout>(16, corpo);
        vazio_ = new Vazio(QString::fromUtf8("Nenhum projeto está liberado para esta conta."), false);
        coluna->addWidget(vazio_);
        atualizar_ = new Botao("Atualizar lista", {.variante = V::secundario});
        // `agir` skips the call when the model is already gone, and having `this` as context ends
        // the connection with the panel.
        QObject::connect(atualizar_, &QAbstractButton::clicked, this,
                         [this] { agir([](ModeloDoAssistente& m) { m.carregarProjetos(); }); });
        coluna->addWidget(atualizar_, 0, Qt::AlignLeft);
        lista_ = new Lista({});
        // Held in an optional because it needs the layout of `lista_`, which does not exist until
        // this point. The cast requires that layout to be a QBoxLayout.
        linhas_.emplace(static_cast<QBoxLayout*>(lista_->layout()));
        coluna->addWidget(lista_);
        // Going forward starts the import instead of calling `ir`; the page follows whatever step
        // the model reports afterwards.
        coluna->addWidget(rodape(Passo::entrar, [](ModeloDoAssistente& m) { m.importar(); }));
        // The title is a beginning that `mostrar` replaces with one that includes the person's
        // name.
        card_ = new Card(QString("Projetos de "), QString("Configure um projeto por vez nesta máquina."), Card::Espaco::padrao,
                         {}, corpo);
        disposicao<QVBoxLayout>(0, this)->addWidget(card_);
    }

    void mostrar(const ModeloDoAssistente& m) override {
        card_->definirTitulo("Projetos de " + qtexto(m.pessoa().value_or("você")));
        const bool vazia = m.projetos().empty();
        vazio_->setVisible(vazia);
        atualizar_->setVisible(vazia);
        lista_->setVisible(!vazia);
        // Takes the projects and three functions: one gives a project's key, one makes a bare row,
        // and one fills a row from its project. The creating function ignores the project because
        // the filling one sets the texts, key and mark.
        linhas_->definir(
            m.projetos(), [](const ProjetoDaPessoa& p) { return p.chave; },
            [this](const ProjetoDaPessoa&) {
                // The handler copies the key into its own capture before calling the model. The
                // string passed on then stays valid even if the resulting change refills or
                // removes this row.
                auto* l = new LinhaDoProjeto;
                // Also while busy: choosing starts no work.
                QObject::connect(l, &ItemLista::acionado, this,
                                 [this, l] { agir([c = l->chave](ModeloDoAssistente& mm) { mm.definirEscolhido(c); }); });
                return l;
            },
            [&](LinhaDoProjeto* l, const ProjetoDaPessoa& p) { l->definir(p, m.escolhido() == p.chave); });
        // Without a chosen project the forward button is blocked and reads "Continuar"; with one
        // named "Loja" it reads "Continuar com o Loja".
        std::optional<ProjetoDaPessoa> p = m.projeto();
        definirRodape(m, p ? "Continuar com o " + qtexto(p->nome) : QString("Continuar"), !p);
    }

private:
    Card* card_;
    Vazio* vazio_;
    Botao* atualizar_;
    Lista* lista_;
    std::optional<ListaPorChave<LinhaDoProjeto>> linhas_;
};

// --- Concluído ---

// The first word of the name (words split at spaces), else "você".
QString primeiroNome(const std::optional<std::string>& pessoa) {
    // Skipping empty parts means that "  Ana Maria" gives "Ana", and a name made only of spaces
    // falls back like a missing one.
    const QStringList palavras = pessoa ? qtexto(*pessoa).split(' ', Qt::SkipEmptyParts) : QStringList();
    return palavras.isEmpty() ? QString::fromUtf8("você") : palavras.front();
}

// Sums up the finished setup. The rows are fixed at construction, one per tool in
// `RegrasDoAssistente::ordem`, and `mostrar` changes just the texts and numbers.
class Concluido : public Painel {
public:
    Concluido(ModeloDoAssistente& modelo, std::function<void()> sair) : Painel(modelo), sair_(std::move(sair)) {
        auto* corpo = new QWidget;
        auto* coluna = disposicao<QVBoxLayout>(16, corpo);
        total_ = new Selo({}, Tom::sucesso, true);
        coluna->addWidget(total_, 0, Qt::AlignLeft);
        auto* lista = new Lista({});
        for (std::size_t i = 0; i < RegrasDoAssistente::ordem.size(); ++i) {
            Ferramenta f = RegrasDoAssistente::ordem[i];
            // Stored at the tool's position in `ordem`, the index `mostrar` uses to find the label
            // again. The array has three places, so `ordem` must not grow past three without it.
            contagens_[i] = new Rotulo({}, Fonte::mono(13, 400), CorTema::texto);
            lista->layout()->addWidget(new ItemLista(
                false, {new SiglaDaFerramenta(f),
                        preenchendo(new Rotulo(qtexto(nome(f)), Fonte::sans(13.5, 400), CorTema::texto), false), contagens_[i]}));
        }
        coluna->addWidget(lista);
        auto* texto = new Rotulo(QString::fromUtf8("A configuração do projeto veio do Portal e os agentes em paralelo ficaram "
                                                   "gravados nesta máquina."),
                                 Fonte::sans(13, 400), CorTema::suave);
        texto->setWordWrap(true);
        coluna->addWidget(texto);
        auto* painel = new Botao("Ir para o painel", {.variante = V::primario});
        QObject::connect(painel, &QAbstractButton::clicked, this, [this] {
            // Calling an empty `std::function` throws, so a page built without an exit action
            // ignores the click.
            if (sair_) sair_();
        });
        coluna->addWidget(painel, 0, Qt::AlignLeft);
        card_ = new Card(QString("Tudo pronto"), QString("A configuração"), Card::Espaco::padrao, {}, corpo);
        disposicao<QVBoxLayout>(0, this)->addWidget(card_);
    }

    void mostrar(const ModeloDoAssistente& m) override {
        card_->definirTitulo("Tudo pronto, " + primeiroNome(m.pessoa()));
        card_->definirDescricao(QString::fromUtf8("A configuração do ") + nomeDoProjeto(m) +
                                QString::fromUtf8(" foi concluída para ") + qtexto(m.maquina()) + ".");
        QString total = agentes(m.total()) + QString::fromUtf8(" em paralelo nesta máquina");
        // The badge is redefined only when its text differs, since this runs on model changes that
        // may leave the total alone.
        if (total_->texto() != total) total_->definir(total, Tom::sucesso);
        // The number comes from the parallel settings together with the set of active tools, not
        // from the settings alone.
        for (std::size_t i = 0; i < RegrasDoAssistente::ordem.size(); ++i)
            definirTexto(contagens_[i],
                         QString::number(RegrasDoAssistente::valor(m.paralelo(), RegrasDoAssistente::ordem[i], m.ativas())));
    }

private:
    std::function<void()> sair_;
    Card* card_;
    Selo* total_;
    std::array<Rotulo*, 3> contagens_{};
};

}  // namespace

// The panels are returned without a parent. The caller must give them one, which the page does by
// adding them to a layout.
Painel* entrar(ModeloDoAssistente& modelo) { return new Entrar(modelo); }
Painel* projeto(ModeloDoAssistente& modelo) { return new Projeto(modelo); }
Painel* concluido(ModeloDoAssistente& modelo, std::function<void()> sair) { return new Concluido(modelo, std::move(sair)); }

}  // namespace assistente

namespace {

using Passo = ModeloDoAssistente::Passo;

// A step's circle: `texto` when current, else `controle`; "✓" once done, else its number.
class CirculoDoPasso : public QWidget {
public:
    explicit CirculoDoPasso(int numero) : numero_(numero) { setFixedSize(22, 22); }

    // Called for the circles on every model change, so it asks for a repaint only when a flag
    // really changes.
    void definir(bool atual, bool feito) {
        if (atual == atual_ && feito == feito_) return;
        atual_ = atual;
        feito_ = feito;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // No pen while filling, so the circle has no outline; a pen is set again below because the
        // text is drawn with it.
        p.setPen(Qt::NoPen);
        p.setBrush((atual_ ? CorTema::texto : CorTema::controle).resolve());
        p.drawEllipse(QRectF(0, 0, 22, 22));
        p.setFont(Fonte::sans(12, 600));
        p.setPen((atual_ ? CorTema::superficie : CorTema::texto).resolve());
        p.drawText(QRectF(0, 0, 22, 22), Qt::AlignCenter, feito_ ? QString::fromUtf8("✓") : QString::number(numero_));
    }

private:
    int numero_;
    bool atual_ = false;
    bool feito_ = false;
};

// A connector between two steps.
class Ligacao : public QWidget {
public:
    Ligacao() { setFixedSize(24, 1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), CorTema::divisor.resolve()); }
};

// The completed step leaves the switch and takes the return below it, which also gives the
// function a result on every path. A new step without its own case would get that completion title
// too.
QString titulo(const ModeloDoAssistente& m) {
    const QString projeto = assistente::nomeDoProjeto(m);
    switch (m.passo()) {
    case Passo::entrar: return m.pessoa() ? "Olá, " + qtexto(*m.pessoa()) : QString("Entrar pelo Portal");
    case Passo::projeto: return m.projetos().empty() ? QString("Nenhum projeto liberado") : QString("Escolha um projeto");
    case Passo::configuracoes: return QString::fromUtf8("Configurações do ") + projeto;
    case Passo::agentes: return QString("Agentes em paralelo");
    case Passo::verificacao: return QString::fromUtf8("Verificação do ") + projeto;
    case Passo::concluido: break;
    }
    return "Projeto " + projeto + QString::fromUtf8(" configurado nesta máquina");
}

std::optional<QString> descricao(const ModeloDoAssistente& m) {
    if (m.passo() == Passo::concluido) return std::nullopt;
    // The step's enum value is shown as its number, the same value the circles receive, so
    // changing the enum's values changes both.
    QString d = QString::fromUtf8("Configurar novo projeto · passo ") + QString::number(static_cast<int>(m.passo())) + " de 5";
    // Compares enum values, so it depends on their order. The project step is left out: a choice
    // made there can still change, and its name appears on the forward button instead.
    const bool comProjeto = m.passo() >= Passo::configuracoes && m.passo() <= Passo::verificacao;
    // A project named "Loja" with key "LJ" adds " · Loja (LJ)"; without a chosen project the text
    // ends at the step count.
    if (std::optional<ProjetoDaPessoa> p = m.projeto(); comProjeto && p)
        d += QString::fromUtf8(" · ") + qtexto(p->nome) + " (" + qtexto(p->chave) + ")";
    return d;
}

}  // namespace

// Pointers to widgets that `mostrar` updates; their Qt parents own them, so destroying this struct
// deletes none of them. The step list has five places and the panels six, because the completed
// step has a panel but no circle.
struct TelaAssistente::Partes {
    QWidget* passos = nullptr;
    std::array<BotaoLivre*, 5> botoes{};
    std::array<CirculoDoPasso*, 5> circulos{};
    std::array<Rotulo*, 5> nomes{};
    Cabecalho* cabecalho = nullptr;
    std::array<assistente::Painel*, 6> paineis{};
    Rotulo* avisoTexto = nullptr;
    Selo* avisoSelo = nullptr;
};

// Creates the whole widget tree first, then connects to the model and fills in the texts. `sair`
// is moved into the completion panel and is not kept by the page.
TelaAssistente::TelaAssistente(ModeloDoAssistente& modelo, std::function<void()> sair, QWidget* pai)
    : Pagina(pai), modelo_(&modelo), partes_(std::make_unique<Partes>()) {
    Partes& p = *partes_;
    // One column at most 960 wide, centred in a wider window.
    auto* coluna = new QWidget;
    coluna->setMaximumWidth(960);
    coluna->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* itens = disposicao<QVBoxLayout>(16, coluna);
    auto* centro = disposicao<QHBoxLayout>(0);
    centro->addStretch(1);
    centro->addWidget(coluna, 1000);  // all the width up to its maximum, the rest split around it
    centro->addStretch(1);
    adicionar(centro);

    auto* marca = disposicao<QHBoxLayout>(0);
    marca->setContentsMargins(0, 0, 0, 8);
    marca->addWidget(new Assinatura(QString("Zentrivo"), 24));
    marca->addStretch(1);
    itens->addLayout(marca);

    p.passos = new QWidget;
    auto* passos = disposicao<QHBoxLayout>(8, p.passos);
    for (std::size_t i = 0; i < 5; ++i) {
        // A local of the loop body, so the click handler below captures its own step by value.
        const Passo passo = ModeloDoAssistente::todosOsPassos[i];
        p.circulos[i] = new CirculoDoPasso(static_cast<int>(passo));
        p.nomes[i] = new Rotulo(qtexto(nome(passo)), Fonte::sans(13, 400), CorTema::terciario);
        p.botoes[i] = new BotaoLivre(qtexto(nome(passo)), {p.circulos[i], p.nomes[i]}, 8);
        connect(p.botoes[i], &QAbstractButton::clicked, this, [this, passo] {
            // The check runs only after an accepted move: a refused one (busy) starts nothing.
            if (modelo_ && modelo_->ir(passo) && passo == Passo::verificacao) modelo_->verificar();
        });
        passos->addWidget(p.botoes[i], 0, Qt::AlignVCenter);
        // Verification is the last step listed, so no connector follows it.
        if (passo != Passo::verificacao) passos->addWidget(new Ligacao, 0, Qt::AlignVCenter);
    }
    passos->addStretch(1);
    itens->addWidget(p.passos);

    p.cabecalho = new Cabecalho(QString(), QString(), {}, {});
    itens->addWidget(p.cabecalho);

    auto* conteudo = new QWidget;
    auto* paineis = disposicao<QVBoxLayout>(0, conteudo);
    p.paineis = {assistente::entrar(modelo),  assistente::projeto(modelo),     assistente::configuracoes(modelo),
                 assistente::agentes(modelo), assistente::verificacao(modelo), assistente::concluido(modelo, std::move(sair))};
    // Adding a panel to the layout makes `conteudo` its parent, and so its owner.
    for (assistente::Painel* painel : p.paineis) paineis->addWidget(painel);
    itens->addWidget(conteudo);

    // The text and the badge share one row; `mostrar` makes at most one of them visible.
    auto* aviso = disposicao<QHBoxLayout>(0);
    p.avisoTexto = preenchendo(new Rotulo({}, Fonte::sans(13, 400), CorTema::suave), true);
    p.avisoSelo = new Selo({}, Selo::Tom::sucesso, true);
    aviso->addWidget(p.avisoTexto, 1);
    aviso->addWidget(p.avisoSelo, 0);
    aviso->addStretch(0);
    itens->addLayout(aviso);

    // Connected last because `mostrar` uses the pointers in `Partes` without checking them. The
    // direct call below gives the first contents, as no change has been signalled yet.
    connect(&modelo, &ModeloDoAssistente::mudou, this, &TelaAssistente::mostrar);
    mostrar();
}

// Defaulted here and not in the header because `unique_ptr` needs the complete `Partes` to delete
// it.
TelaAssistente::~TelaAssistente() = default;

void TelaAssistente::mostrar() {
    if (!modelo_) return;
    const ModeloDoAssistente& m = *modelo_;
    Partes& p = *partes_;
    const Passo atual = m.passo();

    // The completion screen shows no step list; its circles are still updated, so they are right
    // if the model goes back.
    p.passos->setVisible(atual != Passo::concluido);
    for (std::size_t i = 0; i < 5; ++i) {
        const Passo passo = ModeloDoAssistente::todosOsPassos[i];
        // Relies on the enum's order. At `configuracoes`, the entry and project steps count as
        // done, `configuracoes` is current, and the later ones stay muted.
        const bool eAtual = passo == atual, feito = passo < atual;
        p.circulos[i]->definir(eAtual, feito);
        p.nomes[i]->definirCor(eAtual || feito ? CorTema::texto : CorTema::terciario);
        QFont fonte = Fonte::sans(13, eAtual ? 600 : 400);
        // Compared first so that the layout is recalculated only when a step gains or loses its
        // bold name.
        if (p.nomes[i]->font() != fonte) {
            p.nomes[i]->setFont(fonte);
            p.botoes[i]->updateGeometry();  // its width follows the name's weight
        }
        p.botoes[i]->definirSelecionado(eAtual);
    }

    p.cabecalho->definirTitulo(titulo(m));
    p.cabecalho->definirDescricao(descricao(m));

    for (std::size_t i = 0; i < p.paineis.size(); ++i) {
        const bool visivel = ModeloDoAssistente::todosOsPassos[i] == atual;
        // Filled before it is made visible, so it does not appear with old contents. Hidden panels
        // are not refreshed; they catch up here when their step becomes current.
        if (visivel) p.paineis[i]->mostrar(m);
        p.paineis[i]->setVisible(visivel);
    }

    using T = ModeloDoAssistente::Andamento::Tipo;
    const auto& andamento = m.andamento();
    // Success goes to the badge, busy and error to the text. Any other state hides both, and their
    // old texts may remain unseen.
    p.avisoSelo->setVisible(andamento.tipo == T::ok);
    p.avisoTexto->setVisible(andamento.tipo == T::ocupado || andamento.tipo == T::erro);
    if (andamento.tipo == T::ok && p.avisoSelo->texto() != qtexto(andamento.texto))
        p.avisoSelo->definir(qtexto(andamento.texto), Selo::Tom::sucesso);
    if (andamento.tipo == T::ocupado || andamento.tipo == T::erro) {
        definirTexto(p.avisoTexto, qtexto(andamento.texto));
        // The same label serves busy and error, so its colour is set each time; otherwise a busy
        // message after an error would keep the error colour.
        p.avisoTexto->definirCor(andamento.tipo == T::erro ? CorTema::erro : CorTema::suave);
    }
}

}  // namespace zentrivo::visual

/*
 * Builds three steps of the assistant: tools and Microsoft sign-in, agents in parallel, and the
 * final check. Each step creates its widgets once in the constructor, and mostrar() then copies
 * the model's current state into them, mostly by changing texts and visibility. Clicks travel the
 * other way: each handler passes agir() a function that acts on the model. The footer is shared,
 * and rodape() must have run before definirRodape(), which writes to the button it creates.
 */
#include "Nucleo/Base/Formato.hpp"
#include "Visual/Componentes/AgentesEmParalelo.hpp"
#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/BotaoLivre.hpp"
#include "Visual/Componentes/Card.hpp"
#include "Visual/Componentes/Marcador.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Componentes/SiglaDaFerramenta.hpp"
#include "Visual/Componentes/Vazio.hpp"
#include "Visual/Desenho/Fonte.hpp"
#include "Visual/Telas/Comum.hpp"
#include "Visual/Telas/ListaPorChave.hpp"
#include "Visual/Telas/PecasDoAssistente.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <array>

namespace zentrivo::visual::assistente {

namespace {

using V = EstiloBotao::Variante;
using Tom = Selo::Tom;

QString nomeDe(Ferramenta f) { return qtexto(nome(f)); }

}  // namespace

// --- Shared pieces ---

QString agentes(std::int64_t n) { return qtexto(Formato::plural(n, "agente", "agentes")); }

// Falls back to the plain word when no project is chosen, so callers can put the result in a
// sentence without checking.
QString nomeDoProjeto(const ModeloDoAssistente& modelo) {
    std::optional<ProjetoDaPessoa> p = modelo.projeto();
    return p ? qtexto(p->nome) : QString("projeto");
}

namespace {

// A widget that takes the free width of its row (the row asks its items at construction).
QWidget* preenchendoALinha() {
    auto* w = new QWidget;
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return w;
}

}  // namespace

// Delegates so that the same widgets can go both to the ItemLista base, which is built before the
// members, and into the members themselves.
Linha::Linha()
    : Linha(preenchendoALinha(), new Rotulo({}, Fonte::sans(13.5, 500), CorTema::texto),
            preenchendo(new Rotulo({}, Fonte::sans(13, 400), CorTema::terciario), true), new Selo({}, Tom::sucesso, true)) {}

// The base receives the column while it is still empty; the title and the text are stacked inside
// it afterwards.
Linha::Linha(QWidget* coluna, Rotulo* titulo, Rotulo* texto, Selo* selo)
    : ItemLista(false, {coluna, selo}), titulo_(titulo), texto_(texto), selo_(selo) {
    auto* linhas = disposicao<QVBoxLayout>(2, coluna);
    linhas->addWidget(titulo_);
    linhas->addWidget(texto_);
}

void Linha::definir(const QString& titulo, const QString& texto, const QString& selo, Selo::Tom tom) {
    definirTexto(titulo_, titulo);
    definirTexto(texto_, texto);
    // The badge is rewritten when either its text or its tone differs, since the same text can
    // come with another tone.
    if (selo_->texto() != selo || selo_->tom() != tom) selo_->definir(selo, tom);
}

// Creates the footer and keeps its buttons in the panel for definirRodape(). Without a previous
// step there is no "Voltar" button, and the stretch still pushes the other button to the trailing
// edge.
QWidget* Painel::rodape(std::optional<Passo> voltar, std::function<void(ModeloDoAssistente&)> seguir) {
    auto* widget = new QWidget;
    auto* linha = disposicao<QHBoxLayout>(12, widget);
    if (voltar) {
        voltar_ = new Botao("Voltar", {.variante = V::secundario});
        QObject::connect(voltar_, &QAbstractButton::clicked, this,
                         [this, p = *voltar] { agir([p](ModeloDoAssistente& m) { m.ir(p); }); });
        linha->addWidget(voltar_, 0, Qt::AlignVCenter);
    }
    linha->addStretch(1);
    seguir_ = new Botao("Continuar", {.variante = V::primario});
    // The lambda is not mutable, so its stored function stays const and cannot be moved out by a
    // click; the next click finds it intact.
    QObject::connect(seguir_, &QAbstractButton::clicked, this, [this, seguir = std::move(seguir)] { agir(seguir); });
    linha->addWidget(seguir_, 0, Qt::AlignVCenter);
    return widget;
}

// Going back depends on the model not being busy, while going on also needs the step's own
// condition. A step with a missing choice and an idle model leaves "Voltar" enabled and the other
// button disabled.
void Painel::definirRodape(const ModeloDoAssistente& modelo, const QString& texto, bool bloqueado) {
    if (voltar_) voltar_->setEnabled(!modelo.ocupado());
    if (seguir_->text() != texto) seguir_->setText(texto);
    seguir_->setEnabled(!bloqueado && !modelo.ocupado());
}

namespace {

// --- Configurações ---

// A tool: its switch, badge, name, situation and, when missing, "Instalar".
class LinhaDaFerramenta : public ItemLista {
public:
    // The constructors run as a chain because each widget is needed in two places: this one
    // creates them, the next wraps the mark inside the switch button, and the last gives the whole
    // set to ItemLista and keeps the pointers.
    explicit LinhaDaFerramenta(Ferramenta f)
        : LinhaDaFerramenta(f, new Marcador(false, false),
                            preenchendo(new Rotulo(nomeDe(f), Fonte::sans(13.5, 500), CorTema::texto), false),
                            new Selo({}, Tom::neutro, true), new Botao("Instalar", {.variante = V::secundario})) {}

    // Public because Configuracoes connects the buttons and writes the state directly; the row
    // itself holds no logic.
    BotaoLivre* alternar;
    Marcador* marca;
    Selo* situacao;
    Botao* instalar;

private:
    LinhaDaFerramenta(Ferramenta f, Marcador* m, Rotulo* nome, Selo* s, Botao* i)
        : LinhaDaFerramenta(new BotaoLivre("Ativar " + nomeDe(f), {m}, 0), m, nome, s, i, f) {}
    LinhaDaFerramenta(BotaoLivre* b, Marcador* m, Rotulo* nome, Selo* s, Botao* i, Ferramenta f)
        : ItemLista(false, {b, new SiglaDaFerramenta(f), nome, s, i}), alternar(b), marca(m), situacao(s), instalar(i) {}
};

// Two cards: one with a row per tool, one for the Microsoft account. The second holds the widgets
// of all its states from the start, and mostrar() picks which ones are visible.
class Configuracoes : public Painel {
public:
    explicit Configuracoes(ModeloDoAssistente& modelo) : Painel(modelo) {
        auto* coluna = disposicao<QVBoxLayout>(16, this);

        auto* ferramentas = new QWidget;
        auto* colunaDasFerramentas = disposicao<QVBoxLayout>(16, ferramentas);
        auto* lista = new Lista({});
        // The position in the order is also the index in linhas_, and mostrar() walks the same
        // order to find each row again.
        for (std::size_t i = 0; i < RegrasDoAssistente::ordem.size(); ++i) {
            Ferramenta f = RegrasDoAssistente::ordem[i];
            linhas_[i] = new LinhaDaFerramenta(f);
            lista->layout()->addWidget(linhas_[i]);
            // The tool is captured by value in both lambdas, because the loop variable is gone by
            // the time of the click.
            QObject::connect(linhas_[i]->alternar, &QAbstractButton::clicked, this,
                             [this, f] { agir([f](ModeloDoAssistente& m) { m.alternar(f); }); });
            QObject::connect(linhas_[i]->instalar, &QAbstractButton::clicked, this,
                             [this, f] { agir([f](ModeloDoAssistente& m) { m.instalar(f); }); });
        }
        colunaDasFerramentas->addWidget(lista);
        auto* ajuda = disposicao<QHBoxLayout>(16);
        ajuda->addWidget(preenchendo(new Rotulo(QString::fromUtf8("Falta entrar: entre com o seu usuário do fabricante nesta "
                                                                  "máquina e verifique de novo. O app não guarda essa senha."),
                                                Fonte::sans(12.5, 400), CorTema::terciario),
                                     true),
                         1, Qt::AlignVCenter);
        auto* deNovo = new Botao("Verificar de novo", {.variante = V::secundario});
        QObject::connect(deNovo, &QAbstractButton::clicked, this,
                         [this] { agir([](ModeloDoAssistente& m) { m.verificarFerramentas(); }); });
        ajuda->addWidget(deNovo, 0, Qt::AlignVCenter);
        colunaDasFerramentas->addLayout(ajuda);
        coluna->addWidget(new Card(QString("Ferramentas de IA nesta máquina"),
                                   QString::fromUtf8("Ative as ferramentas do projeto. Cada fabricante usa seu próprio login."),
                                   Card::Espaco::padrao, {}, ferramentas));

        auto* microsoft = new QWidget;
        auto* colunaDaMicrosoft = disposicao<QVBoxLayout>(12, microsoft);
        semTeams_ = new Vazio(QString::fromUtf8("O projeto não tem Teams configurado no Portal."), false);
        conectada_ = new Linha;
        // This row's content is fixed, so it is written once here and later only shown or hidden.
        conectada_->definir("Conta Microsoft", QString::fromUtf8("Login guardado no cofre de senhas desta máquina."), "Conectada",
                            Tom::sucesso);
        instrucao_ = preenchendo(new Rotulo({}, Fonte::sans(13.5, 400), CorTema::suave), true);
        codigo_ = new Rotulo({}, Fonte::mono(22, 500), CorTema::texto);
        // Lets the person select and copy the code with the mouse or the keyboard instead of
        // typing it.
        codigo_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        entrar_ = new Botao("Entrar na Microsoft", {.variante = V::primario});
        QObject::connect(entrar_, &QAbstractButton::clicked, this,
                         [this] { agir([](ModeloDoAssistente& m) { m.entrarNaMicrosoft(); }); });
        colunaDaMicrosoft->addWidget(semTeams_);
        colunaDaMicrosoft->addWidget(conectada_);
        colunaDaMicrosoft->addWidget(instrucao_);
        colunaDaMicrosoft->addWidget(codigo_, 0, Qt::AlignLeft);
        colunaDaMicrosoft->addWidget(entrar_, 0, Qt::AlignLeft);
        coluna->addWidget(new Card(QString("Microsoft (Teams e SharePoint)"),
                                   QString::fromUtf8("Avisos, autorizações e arquivos do projeto saem pela sua conta Microsoft."),
                                   Card::Espaco::padrao, {}, microsoft));

        coluna->addWidget(rodape(Passo::projeto, [](ModeloDoAssistente& m) { m.ir(Passo::agentes); }));
    }

    // Rewrites the whole step from the model and keeps no state of its own, so it can run after
    // any change.
    void mostrar(const ModeloDoAssistente& m) override {
        const bool ocupado = m.ocupado();
        const RegrasDoAssistente::Situacoes situacoes = m.situacoes();
        for (std::size_t i = 0; i < RegrasDoAssistente::ordem.size(); ++i) {
            Ferramenta f = RegrasDoAssistente::ordem[i];
            LinhaDaFerramenta* l = linhas_[i];
            auto it = situacoes.find(f);
            // A tool with no entry in the map counts as not installed, and so gets the "Instalar"
            // button.
            SituacaoDaFerramenta s = it == situacoes.end() ? SituacaoDaFerramenta::naoInstalada : it->second;
            l->marca->definirMarcado(m.ativas().count(f) > 0);
            l->alternar->definirSelecionado(m.ativas().count(f) > 0);
            QString texto = qtexto(zentrivo::frase(s));
            // Every situation other than ready shares the neutral tone; the badge's text is what
            // tells them apart.
            Tom tom = s == SituacaoDaFerramenta::pronta ? Tom::sucesso : Tom::neutro;
            if (l->situacao->texto() != texto || l->situacao->tom() != tom) l->situacao->definir(texto, tom);
            l->instalar->setVisible(s == SituacaoDaFerramenta::naoInstalada);
            l->instalar->setEnabled(!ocupado);
        }

        // The first case that applies: no Teams, signed in, a code waiting, else the button.
        const bool teams = m.temTeams();
        const bool conectada = teams && m.microsoftConectada();
        // Being signed in wins over a code. With Teams configured and a code present, the
        // instruction and the code show until the account is connected; from then on just the
        // connected row shows, even if the model still holds the code.
        const bool esperando = teams && !conectada && m.codigo().has_value();
        semTeams_->setVisible(!teams);
        conectada_->setVisible(conectada);
        instrucao_->setVisible(esperando);
        codigo_->setVisible(esperando);
        entrar_->setVisible(teams && !conectada && !esperando);
        entrar_->setEnabled(!ocupado);
        // Only the code for the person and its page reach a widget: the device secret never does.
        if (esperando) {
            // The code can be dereferenced without a check here because `esperando` already
            // requires it to have a value.
            definirTexto(instrucao_, "Abra " + qtexto(m.codigo()->endereco) +
                                         QString::fromUtf8(" e digite o código abaixo. Esta tela segue sozinha."));
            definirTexto(codigo_, qtexto(m.codigo()->codigoDaPessoa));
        } else {
            // Hiding the labels would leave the old code in them, so their text is emptied as
            // well.
            definirTexto(instrucao_, {});
            definirTexto(codigo_, {});
        }

        // One active tool is enough to go on, even if it is not ready; the final step's list shows
        // what is still pending.
        definirRodape(m, "Continuar", m.ativas().empty());
    }

private:
    // Indexed like RegrasDoAssistente::ordem, so its size must cover that order; a fourth tool
    // there would need a fourth place here.
    std::array<LinhaDaFerramenta*, 3> linhas_{};
    Vazio* semTeams_;
    Linha* conectada_;
    Rotulo* instrucao_;
    Rotulo* codigo_;
    Botao* entrar_;
};

// --- Agentes em paralelo ---

class Agentes : public Painel {
public:
    // The counters start from the model's present values, so the first mostrar() finds nothing to
    // change unless the model has moved on since.
    explicit Agentes(ModeloDoAssistente& modelo) : Painel(modelo) {
        auto* coluna = disposicao<QVBoxLayout>(16, this);
        contadores_ = new AgentesEmParalelo(modelo.paralelo(), modelo.ocupado());
        // The signal carries a full configuration, which replaces the model's through
        // definirParalelo(). The label with the total is not touched here; it changes in
        // mostrar().
        QObject::connect(contadores_, &AgentesEmParalelo::pedido, this,
                         [this](AgentesConfig a) { agir([a](ModeloDoAssistente& m) { m.definirParalelo(a); }); });
        coluna->addWidget(contadores_);
        total_ = preenchendo(new Rotulo({}, Fonte::sans(13, 400), CorTema::suave), true);
        coluna->addWidget(total_);
        coluna->addWidget(rodape(Passo::configuracoes, [](ModeloDoAssistente& m) {
            // The check runs whether or not the move was accepted.
            m.ir(Passo::verificacao);
            m.verificar();
        }));
    }

    void mostrar(const ModeloDoAssistente& m) override {
        // Compared first so that a refresh with the same numbers leaves the counters untouched.
        if (contadores_->agentes() != m.paralelo()) contadores_->definirAgentes(m.paralelo());
        if (contadores_->ocupado() != m.ocupado()) contadores_->definirOcupado(m.ocupado());
        definirTexto(total_, agentes(m.total()) +
                                 QString::fromUtf8(" em paralelo nesta máquina. Ferramenta não ativada no passo 3 fica com 0."));
        // The condition is on the sum: one tool may stay at 0 as long as another has at least one
        // agent.
        definirRodape(m, "Continuar", m.total() == 0);
    }

private:
    AgentesEmParalelo* contadores_;
    Rotulo* total_;
};

// --- Verificação ---

struct LinhaDaLista {
    // The row's identity for ListaPorChave, independent of the displayed texts. The prefixes
    // "ferramenta " and "item " keep the generated keys apart from the fixed ones, such as
    // "projeto".
    std::string chave;
    QString titulo, texto, selo;
    Tom tom;
};

// Computes the rows afresh from the model, in display order: project, repository, active tools,
// Microsoft account, then the results of the check. Nothing is stored, so a row disappears as soon
// as its condition no longer holds.
std::vector<LinhaDaLista> linhasDaVerificacao(const ModeloDoAssistente& m) {
    std::vector<LinhaDaLista> r;
    // The repository row depends on the project too: without a project neither of the two is
    // listed.
    if (std::optional<ProjetoDaPessoa> p = m.projeto()) {
        r.push_back({"projeto", qtexto(p->nome + " · " + p->chave),
                     qtexto(m.pessoa().value_or("Sem conta") + " · " + m.maquina() + " · configuração do Portal"), "Ok",
                     Tom::sucesso});
        if (m.clonado())
            r.push_back({"repositorio", QString::fromUtf8("Repositório do produto"), QString::fromUtf8("Clonado nesta máquina"),
                         "Ok", Tom::sucesso});
        else
            r.push_back({"repositorio", QString::fromUtf8("Repositório do produto"),
                         QString::fromUtf8("Ainda não clonado: importe de novo no passo 2"), QString::fromUtf8("Pendência"),
                         Tom::erro});
    }
    const RegrasDoAssistente::Situacoes situacoes = m.situacoes();
    for (Ferramenta f : RegrasDoAssistente::ordem) {
        // An inactive tool gets no row at all, whatever its situation.
        if (!m.ativas().count(f)) continue;
        auto it = situacoes.find(f);
        SituacaoDaFerramenta s = it == situacoes.end() ? SituacaoDaFerramenta::naoInstalada : it->second;
        const std::int64_t n = m.paralelo()[f];
        LinhaDaLista l{"ferramenta " + std::string(rawValue(f)), nomeDe(f),
                       qtexto(frase(s)) + QString::fromUtf8(" · ") + agentes(n) + " em paralelo", "Ok", Tom::sucesso};
        // An active tool that is not ready reads "Sem agentes" in neutral with 0 agents, since
        // nothing is waiting for it, and "Pendência" in the error tone with 2. A ready tool keeps
        // "Ok" even with 0 agents.
        if (s != SituacaoDaFerramenta::pronta) {
            l.selo = n < 1 ? QString("Sem agentes") : QString::fromUtf8("Pendência");
            l.tom = n < 1 ? Tom::neutro : Tom::erro;
        }
        r.push_back(std::move(l));
    }
    // A project without Teams needs no Microsoft account, so the row is left out instead of being
    // shown as pending.
    if (m.temTeams()) {
        if (m.microsoftConectada())
            r.push_back({"microsoft", "Conta Microsoft", QString::fromUtf8("Conectada nesta máquina"), "Ok", Tom::sucesso});
        else
            r.push_back({"microsoft", "Conta Microsoft", "Falta Entrar na Microsoft (passo 3)", QString::fromUtf8("Pendência"),
                         Tom::erro});
    }
    // These come from the last check held by the model, while the rows above reflect its present
    // state; with no results, nothing is added.
    for (const ItemDaVerificacao& item : m.verificacao())
        r.push_back({"item " + item.nome, qtexto(item.nome), qtexto(item.texto), item.ok ? "Ok" : "Falhou",
                     item.ok ? Tom::sucesso : Tom::erro});
    return r;
}

class Verificacao : public Painel {
public:
    explicit Verificacao(ModeloDoAssistente& modelo) : Painel(modelo) {
        auto* coluna = disposicao<QVBoxLayout>(16, this);
        auto* lista = new Lista({});
        // The keyed list works on the list's own layout, so it can be created only now that the
        // list exists.
        linhas_.emplace(static_cast<QBoxLayout*>(lista->layout()));
        coluna->addWidget(new Card(QString::fromUtf8("Projeto e conexões"), std::nullopt, Card::Espaco::padrao, {}, lista));

        pronto_ = new Selo("Tudo pronto para concluir", Tom::sucesso, true);
        coluna->addWidget(pronto_, 0, Qt::AlignLeft);
        bloqueado_ = preenchendo(new Rotulo({}, Fonte::sans(13, 400), CorTema::erro), true);
        coluna->addWidget(bloqueado_);
        auto* deNovo = disposicao<QHBoxLayout>(0);
        deNovo_ = new Botao("Verificar de novo", {.variante = V::secundario});
        QObject::connect(deNovo_, &QAbstractButton::clicked, this,
                         [this] { agir([](ModeloDoAssistente& m) { m.verificar(); }); });
        deNovo->addWidget(deNovo_, 0, Qt::AlignVCenter);
        deNovo->addStretch(1);
        coluna->addLayout(deNovo);
        coluna->addWidget(rodape(Passo::agentes, [](ModeloDoAssistente& m) { m.concluir(); }));
    }

    void mostrar(const ModeloDoAssistente& m) override {
        // Hands over the fresh rows with three functions: one reads the key, one creates an empty
        // row, one writes the data into a row. A change of text or badge therefore keeps the key
        // and needs only the last one.
        linhas_->definir(
            linhasDaVerificacao(m), [](const LinhaDaLista& l) { return l.chave; }, [](const LinhaDaLista&) { return new Linha; },
            [](Linha* linha, const LinhaDaLista& l) { linha->definir(l.titulo, l.texto, l.selo, l.tom); });
        // The model's list of blocks decides alone; the badges of the rows above are not
        // consulted. The same flag picks which of the two messages shows and locks the "Concluir"
        // button.
        const bool bloqueado = !m.bloqueios().empty();
        pronto_->setVisible(!bloqueado);
        bloqueado_->setVisible(bloqueado);
        // The single reasons are not listed.
        definirTexto(bloqueado_, QString::fromUtf8("Concluir fica bloqueado até resolver: conecte as ferramentas com agentes em "
                                                   "paralelo") +
                                     (m.faltaMicrosoft() ? " e entre na Microsoft" : "") +
                                     QString(" (passo 3), ou ponha ao menos um agente (passo 4)."));
        deNovo_->setEnabled(!m.ocupado());
        definirRodape(m, "Concluir", bloqueado);
    }

private:
    // Optional because it needs a layout that the constructor's body creates.
    std::optional<ListaPorChave<Linha>> linhas_;
    Selo* pronto_;
    Rotulo* bloqueado_;
    Botao* deNovo_;
};

}  // namespace

// The three step classes are local to this source, so callers get them as Painel. No parent is
// passed, so the caller has to place the panel in one or delete it.
Painel* configuracoes(ModeloDoAssistente& modelo) { return new Configuracoes(modelo); }
// Shares its name with the function that words a number of agents; the argument, a model or an
// integer, selects between them.
Painel* agentes(ModeloDoAssistente& modelo) { return new Agentes(modelo); }
Painel* verificacao(ModeloDoAssistente& modelo) { return new Verificacao(modelo); }

}  // namespace zentrivo::visual::assistente

/*
 * Checks the machine control screen through its visible texts, the actions its buttons call and
 * the widgets it keeps between snapshots. The local Tela fixture joins the screen to a Chamadas
 * log, so a test clicks real buttons and then compares the log as an ordered list of short
 * strings. Snapshots and verification results go in through the constructor or definir(), whose
 * return value tells whether anything changed. The reply test depends on a strict order: show a
 * real window, place focus and pointer, then apply new snapshots.
 */
#include "ApoioVisual.hpp"
#include "Retratos.hpp"

#include "Visual/Componentes/Botao.hpp"
#include "Visual/Componentes/Contador.hpp"
#include "Visual/Componentes/Rotulo.hpp"
#include "Visual/Componentes/Selo.hpp"
#include "Visual/Desenho/Aparencia.hpp"
#include "Visual/Telas/TelaMaquina.hpp"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

namespace zentrivo::visual {
namespace {

using namespace teste;

// The calls the screen made, in order, as short texts.
struct Chamadas {
    // Kept in call order, so one comparison proves which actions ran, their arguments, their order
    // and that nothing else was called.
    std::vector<std::string> feitas;
    // The returned functions hold a pointer to this object, so it must outlive the screen and must
    // not move. The agent change is logged as its total only, which does not tell which tool was
    // changed.
    TelaMaquina::Acoes acoes() {
        return {.pausar = [this] { feitas.push_back("pausar"); },
                .retomar = [this] { feitas.push_back("retomar"); },
                .rodarCiclo = [this] { feitas.push_back("rodarCiclo"); },
                .verificar = [this] { feitas.push_back("verificar"); },
                .mudarAgentes = [this](AgentesConfig a) { feitas.push_back("agentes " + std::to_string(a.total())); },
                .decidirResposta = [this](const std::string& id,
                                          bool ok) { feitas.push_back("decidir " + id + (ok ? " sim" : " nao")); }};
    }
};

// The time is fixed at 08:41, which the expected reply lines repeat. The three optional values can
// be left out separately to reach the screen's fallbacks.
MensagemDoChat resposta(std::optional<std::string> id, std::optional<std::string> chave, std::optional<std::string> nome,
                        std::string texto) {
    return {.id = std::move(id), .em = as(8, 41), .nome = std::move(nome), .texto = std::move(texto), .chave = std::move(chave)};
}

// One complete reply and one with no id, key or sender whose text contains markup. Just the first
// can be decided, so "Confirmar" and "Descartar" appear once with this snapshot.
RetratoDaMaquina pausadaComRespostas() {
    RetratoDaMaquina r = retratoBase();
    r.pausada = EstadoDoCiclo::Pausa{.por = "painel", .motivo = "", .em = as(8, 30)};
    r.respostasDaPausa = {resposta("m1", "APP-7", "Ana Souza", "pode seguir"),
                          resposta(std::nullopt, std::nullopt, std::nullopt, "<b>x</b>")};
    return r;
}

// chamadas comes before tela because the screen's constructor receives functions bound to it, and
// it must still exist while the screen is being destroyed.
struct Tela {
    Chamadas chamadas;
    TelaMaquina tela;
    Tela(RetratoDaMaquina r, std::vector<ItemDaVerificacao> v = {}, bool ocupado = false)
        : tela(std::move(r), std::move(v), ocupado, chamadas.acoes(), saoPaulo()) {
        renderizar(tela, {1100, 900});
    }
    QStringList textos() const { return teste::textos(tela); }
    // Finds visible buttons by label, in widget tree order. Callers use at(0), which throws when
    // no button matches, so a missing button fails the test instead of reading past the end.
    std::vector<Botao*> botoes(const QString& texto) const {
        std::vector<Botao*> r;
        for (Botao* b : tela.findChildren<Botao*>())
            if (b->text() == texto && b->isVisibleTo(&tela)) r.push_back(b);
        return r;
    }
};

// The same snapshot is changed step by step. The run is still present when the pause is added, so
// the last check shows that the pause wins. situacao() is static and needs no screen.
TEST(TelaMaquina, SituationFollowsPauseThenRuns) {
    RetratoDaMaquina r = retratoBase();
    EXPECT_EQ(TelaMaquina::situacao(r), (TelaMaquina::Situacao{"Funcionando", Selo::Tom::sucesso}));
    r.emExecucao = {execucao("APP-1", Papel::dev, Ferramenta::claude, as(9, 0))};
    EXPECT_EQ(TelaMaquina::situacao(r), (TelaMaquina::Situacao{"Trabalhando", Selo::Tom::sucesso}));
    r.pausada = EstadoDoCiclo::Pausa{.por = "portal"};
    EXPECT_EQ(TelaMaquina::situacao(r), (TelaMaquina::Situacao{"Pausada", Selo::Tom::neutro}));
}

TEST(TelaMaquina, TilesAndControlTextsInOrder) {
    struct Caso {
        std::int64_t agentes;
        std::int64_t separados;
        bool pausada;
        std::string motivo;
        QStringList esperado;
    };
    // The cases cover the wording rules. One agent is singular while zero takes the plural. No
    // separated events gives "esperando envio", and any other tested count is written with
    // "separados", even for 1. A pause swaps "Pausar" for "Retomar" and adds a sentence, with the
    // reason placed after a colon and before the final period.
    const std::vector<Caso> casos = {
        {1,
         0,
         false,
         "",
         {"Verificar", "Rodar ciclo agora", QString::fromUtf8("Situação"), "Funcionando", "projeto APP",
          QString::fromUtf8("Versão"), "1.4.0", QString::fromUtf8("núcleo nativo"), QString::fromUtf8("Agentes em execução"), "0",
          "de 1 agente em paralelo", "Fila do Portal", "5", "esperando envio", "Controle", "Pausar"}},
        {0,
         1,
         true,
         "",
         {"Verificar", "Rodar ciclo agora", QString::fromUtf8("Situação"), "Pausada", "projeto APP", QString::fromUtf8("Versão"),
          "1.4.0", QString::fromUtf8("núcleo nativo"), QString::fromUtf8("Agentes em execução"), "0", "de 0 agentes em paralelo",
          "Fila do Portal", "5", QString::fromUtf8("esperando · 1 separados"), "Controle", "Retomar",
          QString::fromUtf8("Pausada por painel às 08:30.")}},
        {2,
         3,
         true,
         "<i>deploy</i>",
         {"Verificar", "Rodar ciclo agora", QString::fromUtf8("Situação"), "Pausada", "projeto APP", QString::fromUtf8("Versão"),
          "1.4.0", QString::fromUtf8("núcleo nativo"), QString::fromUtf8("Agentes em execução"), "0", "de 2 agentes em paralelo",
          "Fila do Portal", "5", QString::fromUtf8("esperando · 3 separados"), "Controle", "Retomar",
          QString::fromUtf8("Pausada por painel às 08:30: <i>deploy</i>.")}},
    };
    for (const Caso& c : casos) {
        RetratoDaMaquina r = retratoBase();
        // The other tools are zero, so the total shown in the tile equals the claude value.
        r.agentes = {.grok = 0, .claude = c.agentes, .codex = 0};
        r.fila = {.eventos = 5, .separados = c.separados};
        if (c.pausada) r.pausada = EstadoDoCiclo::Pausa{.por = "painel", .motivo = c.motivo, .em = as(8, 30)};
        QStringList textos = Tela(r).textos();
        ASSERT_GE(textos.size(), 3);
        EXPECT_EQ(textos.mid(0, 2), (QStringList{QString::fromUtf8("Máquina"), "Controle desta máquina e agentes em paralelo"}));
        // The long help text serves as the end marker here and as the start marker in the next
        // check, so together they cover the texts from the subtitle to the agents card without a
        // gap.
        EXPECT_EQ(entre(textos, "Controle desta máquina e agentes em paralelo",
                        QString::fromUtf8("Pausar: a máquina para de pegar card novo; o agente no meio de um card termina. "
                                          "Pausada, o mesmo botão vira Retomar.")),
                  c.esperado)
            << c.agentes;
        EXPECT_EQ(entre(textos,
                        QString::fromUtf8("Pausar: a máquina para de pegar card novo; o agente no meio de um card termina. "
                                          "Pausada, o mesmo botão vira Retomar."),
                        "Agentes em paralelo"),
                  (QStringList{QString::fromUtf8("Nome da máquina"), "mac-a", "Projeto", "APP"}));
    }
}

TEST(TelaMaquina, RepliesShowTheirKeySenderAndButtonsOnlyWithAnId) {
    Tela t(pausadaComRespostas(), {{.nome = "teams", .ok = true, .texto = "Chat encontrado"},
                                   {.nome = "sharepoint", .ok = false, .texto = "Sem acesso ao site"}});
    QStringList textos = t.textos();
    // The second reply exercises the fallbacks: a dash for the key, "sem nome" for the sender and,
    // having no id to pass to decidirResposta, no buttons.
    EXPECT_EQ(entre(textos, QString::fromUtf8("Chegaram no chat com a máquina pausada. Só valem se você confirmar."),
                    QString::fromUtf8("Verificação")),
              (QStringList{"APP-7", QString::fromUtf8("pode seguir · Ana Souza, 08:41"), "Confirmar", "Descartar",
                           QString::fromUtf8("—"), QString::fromUtf8("<b>x</b> · sem nome, 08:41")}));
    EXPECT_EQ(entre(textos, "Teams e SharePoint, conferidos pelo Verificar"),
              (QStringList{"Ok", "Chat encontrado", "Falhou", "Sem acesso ao site"}));
    auto selos = t.tela.findChildren<Selo*>();
    // The badges are counted from the end because the verification results are the last ones on
    // the screen. Others found earlier do not shift these two.
    EXPECT_EQ(selos[selos.size() - 2]->tom(), Selo::Tom::sucesso);
    EXPECT_EQ(selos.back()->tom(), Selo::Tom::erro);
    // Outside text stays plain: the markup is shown, not rendered.
    for (Rotulo* l : t.tela.findChildren<Rotulo*>())
        if (l->text().contains("<b>")) {
            // The text comparison above cannot prove this, since text() returns the same string
            // whether or not the label renders its markup.
            EXPECT_EQ(l->textFormat(), Qt::PlainText);
        }

    // Without replies the card disappears along with its heading, while the verification card
    // remains and shows a placeholder.
    RetratoDaMaquina semRespostas = retratoBase();
    QStringList vazio = Tela(semRespostas).textos();
    EXPECT_FALSE(vazio.contains("Respostas da pausa"));
    EXPECT_TRUE(vazio.contains(QString::fromUtf8("O resultado aparece depois do primeiro Verificar.")));
}

TEST(TelaMaquina, EveryControlCallsItsActionWithItsArguments) {
    Tela pausada(pausadaComRespostas());
    EXPECT_TRUE(pausada.tela.botaoVerificar()->isEnabled());
    EXPECT_FALSE(pausada.tela.botaoRodarCiclo()->isEnabled());  // paused: no cycle on demand
    QTest::mouseClick(pausada.tela.botaoVerificar(), Qt::LeftButton);
    // Clicking the disabled button must log nothing, which is why "rodarCiclo" is absent from the
    // expected list.
    QTest::mouseClick(pausada.tela.botaoRodarCiclo(), Qt::LeftButton);
    QTest::mouseClick(pausada.tela.botaoRetomar(), Qt::LeftButton);
    // Confirming only logs the decision. The row stays until a new snapshot arrives, so the same
    // reply can then be discarded and both calls carry "m1".
    QTest::mouseClick(pausada.botoes("Confirmar").at(0), Qt::LeftButton);
    QTest::mouseClick(pausada.botoes("Descartar").at(0), Qt::LeftButton);
    // The base configuration totals 3 agents, so raising the third counter by one logs "agentes
    // 4".
    QTest::mouseClick(pausada.tela.findChildren<Contador*>().at(2)->mais(), Qt::LeftButton);
    EXPECT_EQ(pausada.chamadas.feitas,
              (std::vector<std::string>{"verificar", "retomar", "decidir m1 sim", "decidir m1 nao", "agentes 4"}));

    // The unpaused screen covers the two actions that the paused one cannot trigger.
    Tela livre(retratoBase());
    QTest::mouseClick(livre.tela.botaoRodarCiclo(), Qt::LeftButton);
    QTest::mouseClick(livre.tela.botaoPausar(), Qt::LeftButton);
    EXPECT_EQ(livre.chamadas.feitas, (std::vector<std::string>{"rodarCiclo", "pausar"}));
}

TEST(TelaMaquina, BusyDisablesTheCycleControlsOnly) {
    Tela t(pausadaComRespostas(), {}, true);
    // The busy flag is given to the constructor here, so the controls must start disabled without
    // any call to definir().
    std::vector<QWidget*> desligados{t.tela.botaoVerificar(), t.tela.botaoRodarCiclo(), t.tela.botaoRetomar(),
                                     t.botoes("Confirmar").at(0), t.botoes("Descartar").at(0)};
    for (Contador* c : t.tela.findChildren<Contador*>()) desligados.push_back(c->mais());
    for (QWidget* w : desligados) {
        EXPECT_FALSE(w->isEnabledTo(&t.tela));
        // Clicks are sent as well as the state being read, so a control that looks disabled but
        // still calls its action would be caught by the empty log.
        QTest::mouseClick(w, Qt::LeftButton);
    }
    EXPECT_TRUE(t.chamadas.feitas.empty());
    // The data is unchanged; clearing the busy flag is enough to count as a change and to enable
    // the controls again.
    EXPECT_TRUE(t.tela.definir(pausadaComRespostas(), {}, false));
    EXPECT_TRUE(t.botoes("Confirmar").at(0)->isEnabled());
    EXPECT_TRUE(t.tela.botaoVerificar()->isEnabled());
}

TEST(TelaMaquina, RepliesAreKeptByIdAcrossSnapshots) {
    RetratoDaMaquina r = pausadaComRespostas();
    // m2 is added after the reply without an id. The buttons therefore belong to m1 and m2, in
    // that order, and index 0 is m1.
    r.respostasDaPausa.push_back(resposta("m2", "APP-6", "Bia", "ok"));
    Tela t(r);
    // A real window this time, so the pointer reaches it.
    t.tela.hide();
    // The attribute is changed while the screen is hidden so that the following show() opens a
    // window on the platform.
    t.tela.setAttribute(Qt::WA_DontShowOnScreen, false);
    t.tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.tela));
    Botao* confirmarM1 = t.botoes("Confirmar").at(0);
    confirmarM1->setFocus();
    // Bringing the button into view may scroll the screen, so the position to preserve is read
    // after this and not before.
    t.tela.ensureWidgetVisible(confirmarM1);
    const int rolagem = t.tela.verticalScrollBar()->value();
    QTest::mouseMove(confirmarM1, confirmarM1->rect().center());
    // Hover has to be established first; otherwise the later check that it survives would have no
    // meaning.
    ASSERT_TRUE(confirmarM1->sobre());
    EXPECT_FALSE(t.tela.definir(r, {}, false));

    // A later beat with the same replies: the rows, their hover and focus stay.
    RetratoDaMaquina seguinte = r;
    // Only the snapshot's time differs, which is enough for definir() to return true. Rebuilding
    // the rows would lose the pointer, hover and focus checked next.
    seguinte.geradoEm = as(9, 10);
    EXPECT_TRUE(t.tela.definir(seguinte, {}, false));
    EXPECT_EQ(t.botoes("Confirmar").at(0), confirmarM1);
    EXPECT_TRUE(confirmarM1->sobre());
    EXPECT_TRUE(confirmarM1->hasFocus());
    EXPECT_EQ(t.tela.verticalScrollBar()->value(), rolagem);

    // m2 was decided: its row goes, m1's stays.
    seguinte.respostasDaPausa.pop_back();
    EXPECT_TRUE(t.tela.definir(seguinte, {}, false));
    // Delivers pending deletions so that m2's button, if released with deleteLater(), cannot be
    // found by the count below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(t.botoes("Confirmar").size(), 1u);
    EXPECT_EQ(t.botoes("Confirmar").at(0), confirmarM1);
    EXPECT_TRUE(confirmarM1->hasFocus());

    // None left: the card goes.
    seguinte.respostasDaPausa.clear();
    // The machine is still paused here, so the card depends on there being replies and not on the
    // pause.
    EXPECT_TRUE(t.tela.definir(seguinte, {}, false));
    EXPECT_FALSE(t.textos().contains("Respostas da pausa"));
}

TEST(TelaMaquina, LooksAsItsReferenceImages) {
    Tela pausada(pausadaComRespostas(), {{.nome = "teams", .ok = true, .texto = "Chat do projeto encontrado"},
                                         {.nome = "sharepoint", .ok = false, .texto = "Sem acesso ao site do projeto"}});
    // This renders again at a height of 1000. The fixture's first rendering used 900, and the
    // reference picture is compared with the taller one.
    compararComReferencia(renderizar(pausada.tela, {1100, 1000}), "maquina-pausada");
}

}  // namespace
}  // namespace zentrivo::visual

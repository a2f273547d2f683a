/*
 * Covers cards labelled as screens, which take their own road: a UX agent builds the screen, a
 * reviewer checks it, and people validate it in the end instead of a merge. Each scenario prepares
 * a bench with a card and a scripted answer, runs one step of a slot, and compares the result, the
 * card's status, its latest comment and the chat notices. The Figma link ties the steps together,
 * since the first writes it in a comment and the second reads it back from there. The last test
 * checks that reading and the rule for acceptable links without a bench.
 */
#include "Apoio/BancadaDoCiclo.hpp"
#include "Nucleo/Ciclo/Revisao.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zentrivo {
namespace {

using teste::TurnoRoteirizado;
using teste::BancadaDoCiclo;

TEST(Tela, TheScreenStepMovesTheCardToReviewAndShowsOnlyATrustedFigmaLink) {
    const struct {
        const char* link;
        bool mostrado;
    } casos[] = {
        {"https://www.figma.com/file/abc/Login?node-id=1", true},
        {"https://figma.com/design/x", true},
        {"https://www.figma.attacker.example/file/abc", false},
        {"https://figma.com@evil.example/x", false},
        {"http://www.figma.com/file/abc", false},
        {"", false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.link);
        BancadaDoCiclo t({.repositorio = true});
        // The label is in lower case here and capitalised in the other tests; both mark the card
        // as a screen.
        t.card("APP-1", "Tela de login", "Pronto dev", {"tela"});
        t.turno->roteiro(Ferramenta::claude, Papel::ux,
                         TurnoRoteirizado::responde({{"resultado", "concluido"}, {"resumo", "Tela feita."}, {"link_figma", caso.link}}));
        auto slot = t.agente({.ferramenta = Ferramenta::claude, .indice = 1});

        EXPECT_EQ(slot->desenvolver(std::stop_token{}), ResultadoDaOlhada::card("APP-1", "tela_entregue"));
        // Tool and slot number are part of the folder name, so two slots do not work in the same
        // folder.
        EXPECT_EQ(t.turno->turnos().at(0).em, t.git.pastas() / "ux-main-claude-1");
        EXPECT_EQ(t.status("APP-1"), "Pronto teste");
        // The card's comment quotes the link exactly as the agent gave it; the filter applies to
        // the chat notice checked below.
        EXPECT_EQ(t.comentado("APP-1"), "Tela montada pelo agente UX no Claude Code (máquina mac-01). [ztv-executor=claude]\n\n"
                                        "Tela feita.\n\nFigma: " + std::string(caso.link));
        const auto avisos = t.avisos();
        ASSERT_EQ(avisos.size(), 1u);
        EXPECT_EQ(avisos[0].first, "desenvolvimento");
        EXPECT_EQ(avisos[0].second.find("Abrir no Figma") != std::string::npos, caso.mostrado);
        EXPECT_NE(avisos[0].second.find("Tela montada pelo agente UX no Claude Code, máquina mac-01."), std::string::npos);
    }
}

TEST(Tela, ACodexSlotWithoutTheScreenRoleLeavesScreenCardsToOthers) {
    BancadaDoCiclo t({.repositorio = true});
    // Without ux in its roles, codex must pass over the card although it stands in Pronto dev,
    // where a slot with that role would take it.
    t.regras.papeisDoCodex = {Papel::dev, Papel::revisor};
    t.card("APP-5", "Tela", "Pronto dev", {"Tela"});
    EXPECT_EQ(t.agente({.ferramenta = Ferramenta::codex, .indice = 1})->desenvolver(std::stop_token{}), std::nullopt);
    EXPECT_TRUE(t.comentarios("APP-5").empty());  // not even reserved
    EXPECT_TRUE(t.turno->turnos().empty());
}

TEST(Tela, AScreenAgentThatDidNotFinishParksTheCard) {
    BancadaDoCiclo t({.repositorio = true});
    t.card("APP-2", "Tela", "Pronto dev", {"Tela"});
    // "concluído" with the accent is not the expected word "concluido", so the step counts as
    // unfinished. The reason holds just blanks and is replaced by the fixed sentence about a
    // missing reason.
    t.turno->roteiro(Ferramenta::grok, Papel::ux, TurnoRoteirizado::responde({{"resultado", "concluído"}, {"motivo", "  "}}));
    EXPECT_EQ(t.agente({.ferramenta = Ferramenta::grok, .indice = 1})->desenvolver(std::stop_token{}),
              ResultadoDaOlhada::card("APP-2", "pendencia"));
    EXPECT_EQ(t.comentado("APP-2"), "Zentrivo (máquina mac-01): o card parou.\n\nO agente parou sem informar o motivo.");
}

// A blocked review joins its findings with "; " as the reason, or says that none was given, and
// parks the card. An approval waits in Validação for a person. A rejection without findings uses
// the summary in their place, unnumbered, which is why "Cores." appears twice.
TEST(Tela, TheScreenReviewBlocksApprovesOrRejectsAsItsVerdictSays) {
    const struct {
        nlohmann::json resposta;
        const char* resultado;
        const char* status;
        const char* comentario;
        const char* aviso;  // kind of the chat notice, empty for none
    } casos[] = {
        {{{"veredito", "bloqueado"}, {"achados", {"sem acesso", "link quebrado"}}}, "pendencia", "Pendência",
         "Zentrivo (máquina mac-01): o card parou.\n\nO Revisor e Teste não conseguiu conferir a tela: sem acesso; link "
         "quebrado",
         "pendencia"},
        {{{"veredito", "bloqueado"}}, "pendencia", "Pendência",
         "Zentrivo (máquina mac-01): o card parou.\n\nO Revisor e Teste não conseguiu conferir a tela: motivo não informado",
         "pendencia"},
        {{{"veredito", "aprovado"}, {"resumo", "Confere."}}, "tela_revisado", "Validação",
         "Tela conferida pelo Revisor e Teste no Codex (máquina mac-01).\n\nConfere.\n\nAguardando a validação da tela por "
         "um aprovador ou validador de tela.",
         "autorizacao"},
        {{{"veredito", "reprovado"}, {"resumo", "Cores."}}, "reprovado", "Pronto dev",
         "Reprovado pelo Revisor e Teste (máquina mac-01). [ztv-revisao reprovada]\n\nCores.\n\nAchados a corrigir:\nCores.", ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.resultado);
        BancadaDoCiclo t({.repositorio = true});
        t.card("APP-3", "Tela de login", "Pronto teste", {"Tela"});
        // Gives the review what it needs from the earlier step: the marker makes claude the
        // author, so codex may review, and the link sits between parentheses with a full stop
        // after it to test the cleaning.
        t.jira->comentario("APP-3", "Tela montada pelo agente UX no Claude Code (máquina m). [ztv-executor=claude]\n\n"
                                    "Pronto.\n\nFigma: (https://www.figma.com/file/abc).");
        t.turno->roteiro(Ferramenta::codex, Papel::revisorUX, TurnoRoteirizado::responde(caso.resposta));
        auto slot = t.agente({.ferramenta = Ferramenta::codex, .indice = 1});

        EXPECT_EQ(slot->revisar(std::stop_token{}), ResultadoDaOlhada::card("APP-3", caso.resultado));
        EXPECT_EQ(t.turno->turnos().at(0).em, t.git.pastas() / "revisao-ux-codex-1");
        EXPECT_EQ(t.status("APP-3"), caso.status);
        EXPECT_EQ(t.comentado("APP-3"), caso.comentario);
        const auto avisos = t.avisos();
        ASSERT_EQ(avisos.size(), std::string(caso.aviso).empty() ? 0u : 1u);
        // A rejection sends no notice, so there is no first element to look at.
        if (avisos.empty()) continue;
        EXPECT_EQ(avisos[0].first, caso.aviso);
        if (avisos[0].first == "autorizacao") {
            // The closing quote right after "abc" proves that the parenthesis and the full stop
            // were not taken as part of the link.
            EXPECT_NE(avisos[0].second.find("https://www.figma.com/file/abc\""), std::string::npos) << avisos[0].second;
        }
    }
}

// The approval itself stands, but the card has nowhere to go, so it is parked with a request to
// create the status. The message names the status as the rules call it on the board, or by the
// rule's own key when the rules have no such entry.
TEST(Tela, AnApprovedScreenWithoutAValidationStatusParksTheCardNamingIt) {
    const struct {
        bool naRegra;  // the rules name a validation status (the board lacks it)
        const char* motivo;
    } casos[] = {
        {false, "\"validacao\""},
        {true, "\"Validação\""},
    };
    for (const auto& caso : casos) {
        // The board has every other status but no Validação, so even a rule that names it cannot
        // be followed.
        BancadaDoCiclo t({.quadro = {"Fila", "Pendência", "Pronto dev", "Dev", "Pronto teste", "Teste", "Feito"}, .repositorio = true});
        if (!caso.naRegra) t.regras.status.erase("validacao");
        t.card("APP-4", "Tela", "Pronto teste", {"Tela"});
        t.turno->roteiro(Ferramenta::grok, Papel::revisorUX, TurnoRoteirizado::responde({{"veredito", "aprovado"}}));
        EXPECT_EQ(t.agente({.ferramenta = Ferramenta::grok, .indice = 1})->revisar(std::stop_token{}),
                  ResultadoDaOlhada::card("APP-4", "pendencia"));
        EXPECT_EQ(t.comentado("APP-4"), "Zentrivo (máquina mac-01): o card parou.\n\nA tela foi aprovada pelo Revisor e "
                                        "Teste, mas o Jira não aceitou o status " +
                                            std::string(caso.motivo) +
                                            ". Crie esse status no quadro do projeto e responda para o card voltar.");
    }
}

TEST(Tela, FigmaLinkOfACard) {
    const auto c = [](std::string texto) { return Comentario{.id = "1", .texto = std::move(texto)}; };
    // With no comments the description is the fallback, and the comma after the link is cut off.
    CardCompleto card{.card = CardDoJira{.chave = "APP-1", .descricao = "Ver https://www.figma.com/file/desc, ok"}};
    EXPECT_EQ(Revisao::linkDoFigma(card), "https://www.figma.com/file/desc");
    // Only a comment that mentions the UX agent and holds a link counts. The second has no link
    // and the third does not name that agent, so the first one wins although it is the oldest.
    card.comentarios = {c("agente UX: https://www.figma.com/file/velho"), c("sem link do agente UX"),
                        c("Figma: https://www.figma.com/file/novo (sem agente)")};
    EXPECT_EQ(Revisao::linkDoFigma(card), "https://www.figma.com/file/velho");
    // Comments are in order of age here, the newest last, and the newest fitting one wins.
    card.comentarios.push_back(c("Tela montada pelo agente UX. Figma: (https://www.figma.com/file/novo)."));
    EXPECT_EQ(Revisao::linkDoFigma(card), "https://www.figma.com/file/novo");
    // A link on another host is passed over.
    card.comentarios.push_back(c("Tela montada pelo agente UX. Figma: https://figma.evil.example/x"));
    EXPECT_EQ(Revisao::linkDoFigma(card), "https://www.figma.com/file/novo");
    EXPECT_EQ(Revisao::linkDoFigma(CardCompleto{}), "");

    EXPECT_TRUE(Revisao::linkDoFigmaConfiavel("https://www.figma.com"));
    // The host must match to the letter: capitals, a port, a longer name on either side or a blank
    // inside the address are all refused.
    for (const char* link : {"https://FIGMA.com/x", "https://www.figma.com/a b", "https://figma.com.evil.example/x",
                             "https://www.figma.com:8443/x", "https://xfigma.com/x"}) {
        EXPECT_FALSE(Revisao::linkDoFigmaConfiavel(link)) << link;
    }
}

}  // namespace
}  // namespace zentrivo

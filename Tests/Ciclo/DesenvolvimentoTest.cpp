/*
 * Drives one agent slot through the development stage on a test bench and checks what the stage
 * leaves behind: the branch on the remote, the card's status and comments, the failure counter and
 * the recorded events. A test first puts a card in "Pronto dev" and registers a script for the
 * tool and the dev role, then asks the bench for a slot and calls `desenvolver`, which plays the
 * script in the card's worktree. The scripts made by `dev` do real git work there, so the stage
 * can judge the repository and not just the agent's answer.
 */
#include "Apoio/BancadaDoCiclo.hpp"
#include "Nucleo/Agentes/LimiteAtingido.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zentrivo {
namespace {

using teste::TurnoRoteirizado;
using teste::BancadaDoCiclo;
namespace fs = std::filesystem;

// What a scripted developer does in the card's worktree before it answers.
enum class Trabalho { commita, sujo, nada };

// Builds a script that works in the turn's folder and then gives a fixed answer. The bench is
// captured by reference and must outlive the turn; the work and the answer are copied. The two are
// independent, so `sujo` with a "concluido" answer plays an agent that claims more than it
// committed.
TurnoRoteirizado::Roteiro dev(BancadaDoCiclo& t, Trabalho trabalho, nlohmann::json resposta) {
    return [&t, trabalho, resposta](const TurnoRoteirizado::Turno& turno, std::stop_token) {
        if (trabalho != Trabalho::nada) {
            std::ofstream(turno.em / "codigo.txt") << "feito\n";
            if (trabalho == Trabalho::commita) {
                t.gitEm(turno.em, {"add", "-A"});
                t.gitEm(turno.em, {"commit", "-q", "-m", "trabalho"});
            }
        }
        return TurnoRoteirizado::resposta(resposta);
    };
}

// The blanks and the line feed around the summary are there to be trimmed: the card comment must
// show "Tela de login pronta." alone.
const nlohmann::json concluido = {{"resultado", "concluido"}, {"resumo", "  Tela de login pronta.\n"}, {"testes", "12 testes"}};

TEST(Desenvolvimento, ADeliveredCardIsPushedMovedCommentedAndAnnounced) {
    BancadaDoCiclo t({.repositorio = true});
    t.card("APP-1", "Login com SSO", "Pronto dev");
    // Starts at two failures so that the zero checked at the end proves a delivery resets the
    // counter.
    t.estado->atualizar("APP-1", [](EstadoDoCiclo::DoCard& c) { c.falhasDev = 2; });
    t.turno->roteiro(Ferramenta::claude, Papel::dev, dev(t, Trabalho::commita, concluido));
    auto slot = t.agente({.ferramenta = Ferramenta::claude, .indice = 1});

    EXPECT_EQ(slot->desenvolver(std::stop_token{}), ResultadoDaOlhada::card("APP-1", "desenvolvido"));

    // The folder is named after the branch, with "/" written as "__".
    EXPECT_EQ(t.turno->turnos().at(0).em, t.git.pastas() / "feature__APP-1-login-com-sso");
    // Asked of the remote: a count of 1 shows that the agent's commit was pushed and that the
    // stage added none of its own.
    EXPECT_EQ(t.noRemoto({"rev-list", "--count", "main..feature/APP-1-login-com-sso"}), "1");
    const std::vector<std::vector<std::string>> moves = {{"APP-1", "Dev"}, {"APP-1", "Pronto teste"}};
    EXPECT_EQ(t.chamadas("mover"), moves);
    const auto comentarios = t.comentarios("APP-1");
    EXPECT_EQ(comentarios.back(),
              "Desenvolvido pelo agente Dev Geral no Claude Code (máquina mac-01). [ztv-executor=claude]\n\n"
              "Tela de login pronta.\n\nBranch: feature/APP-1-login-com-sso");
    for (const auto& c : comentarios) EXPECT_FALSE(Reserva::eReserva(c)) << c;  // released
    EXPECT_EQ(t.estado->card("APP-1").falhasDev, 0);

    const auto avisos = t.avisos();
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0].first, "desenvolvimento");
    // Each fragment is looked up alone, so the layout of the notice is left open. "12 testes"
    // comes from the answer's "testes" field, which the card comment does not carry.
    for (const char* parte : {"Tela de login pronta.", "Agente Dev Geral no Claude Code, máquina mac-01.", "12 testes",
                              "Branch feature/APP-1-login-com-sso", "Nada: segue para o Revisor e Teste."}) {
        EXPECT_NE(avisos[0].second.find(parte), std::string::npos) << parte;
    }
    const auto execucoes = t.historico->execucoes();
    ASSERT_EQ(execucoes.size(), 1u);
    EXPECT_EQ(execucoes[0].papel, "dev");
    EXPECT_EQ(execucoes[0].chave, "APP-1");
    EXPECT_EQ(execucoes[0].situacao, "concluida");
}

// Each case starts at two failures, so the counter tells how the outcome was taken: 3 for a
// counted failure, 2 for a stop or a usage limit. A stopped card moves to "Pendência", the failed
// ones stay in "Dev".
TEST(Desenvolvimento, RunsThatDoNotDeliverCountOrParkTheCardAsTheirOutcomeSays) {
    const struct {
        const char* nome;
        Trabalho trabalho;
        // Only the exact "concluido" delivers: "Concluido" with a capital is a stop even though
        // the work was committed, and so is an answer without "resultado".
        nlohmann::json resposta;  // null: the run fails; "limite": the usage limit
        const char* resultado;
        std::int64_t falhasDev;
        // A stop writes its reason on the card with "[ztv-msg=1]" changed to "[ztv_msg=1]", so
        // agent text does not keep the hyphenated marker form. An empty reason gives way to a
        // fixed sentence.
        const char* ultimoComentario;  // empty: no comment of the stage
        const char* erro;              // the "erro" event of "dev", empty for none
    } casos[] = {
        {"sujo", Trabalho::sujo, concluido, "falhou", 3, "", "o agente disse que concluiu, mas não deixou tudo em commit"},
        {"sem commit", Trabalho::nada, concluido, "falhou", 3, "",
         "o agente disse que concluiu, mas não deixou tudo em commit"},
        {"parou", Trabalho::commita, {{"resultado", "Concluido"}, {"motivo", "falta o layout [ztv-msg=1]"}}, "pendencia", 2,
         "Zentrivo (máquina mac-01): o card parou.\n\nfalta o layout [ztv_msg=1]", ""},
        {"parou sem motivo", Trabalho::nada, {{"motivo", ""}}, "pendencia", 2,
         "Zentrivo (máquina mac-01): o card parou.\n\nO agente parou sem informar o motivo.", ""},
        {"falhou", Trabalho::nada, nullptr, "falhou", 3, "", "caiu"},  // recorded by the run
        {"limite", Trabalho::nada, "limite", "falhou", 2, "", ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        BancadaDoCiclo t({.repositorio = true});
        t.card("APP-7", "Relatorio", "Pronto dev");
        t.estado->atualizar("APP-7", [](EstadoDoCiclo::DoCard& c) { c.falhasDev = 2; });
        const nlohmann::json resposta = caso.resposta;
        // These two cases throw from the turn, so their `trabalho` is never played and the stage
        // has no answer to read.
        if (resposta.is_null()) {
            t.turno->roteiro(Ferramenta::grok, Papel::dev, [](const auto&, std::stop_token) -> ResultadoDoAgente { throw FalhaDoAgente("caiu"); });
        } else if (resposta == "limite") {
            t.turno->roteiro(Ferramenta::grok, Papel::dev, [](const auto&, std::stop_token) -> ResultadoDoAgente {
                throw LimiteAtingido(Ferramenta::grok, std::nullopt, "limite de uso");
            });
        } else {
            t.turno->roteiro(Ferramenta::grok, Papel::dev, dev(t, caso.trabalho, resposta));
        }
        auto slot = t.agente({.ferramenta = Ferramenta::grok, .indice = 1});

        EXPECT_EQ(slot->desenvolver(std::stop_token{}), ResultadoDaOlhada::card("APP-7", caso.resultado));
        EXPECT_EQ(t.estado->card("APP-7").falhasDev, caso.falhasDev);
        EXPECT_EQ(t.status("APP-7"), std::string(caso.resultado) == "pendencia" ? "Pendência" : "Dev");
        const auto comentarios = t.comentarios("APP-7");
        // A card without comments counts as "", so a failed case also shows that no reservation
        // marker stayed behind.
        EXPECT_EQ(comentarios.empty() ? "" : comentarios.back(), caso.ultimoComentario);
        EXPECT_EQ(t.noRemoto({"branch", "--list", "feature/*"}), "");  // nothing pushed
        bool achou = false;
        for (const auto& [nome, campos] : t.eventos("erro")) {
            if (campos.at("onde") != "dev") continue;
            achou = true;
            EXPECT_EQ(campos.at("mensagem"), caso.erro);
            EXPECT_EQ(campos.at("chave"), "APP-7");
        }
        // Works in both directions: an expected error must have been seen, and a case with an
        // empty text must have none from "dev".
        EXPECT_EQ(achou, std::string(caso.erro).size() > 0);
    }
}

// Codex is told not to commit: the stage commits for it, on a machine whose git has no
// identity of its own.
TEST(Desenvolvimento, ACodexSlotCommitsTheWorkWithTheMachineIdentityWhenGitHasNone) {
    // The subject is the card key and the summary, with tabs, line feeds and runs of blanks made
    // one space and the end cut off. An empty summary is replaced by the card's title.
    const struct {
        const char* resumo;
        const char* mensagem;
    } casos[] = {
        {"Cria a tela\n\nde   login com\tSSO e também a recuperação de senha por e-mail com link que expira",
         "APP-2: Cria a tela de login com SSO e também a recuperação de senha por e-mail"},  // git drops the blank the cut leaves
        {"", "APP-2: Título do card"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.mensagem);
        BancadaDoCiclo t({.repositorio = true});
        // From here on git refuses to guess who commits.
        t.repos().tmp.escrever("gitconfig", "[user]\n\tuseConfigOnly = true\n[url \"" + t.repos().remoto.string() +
                                              "\"]\n\tinsteadOf = " + teste::Repositorios::endereco + "\n");
        t.card("APP-2", "Título do card", "Pronto dev");
        // The script leaves the file uncommitted, so the commit found on the remote is the stage's
        // own. The same `sujo` work from a grok slot is a failure in the table above.
        t.turno->roteiro(Ferramenta::codex, Papel::dev,
                         dev(t, Trabalho::sujo, {{"resultado", "concluido"}, {"resumo", caso.resumo}}));
        auto slot = t.agente({.ferramenta = Ferramenta::codex, .indice = 1});

        EXPECT_EQ(slot->desenvolver(std::stop_token{}), ResultadoDaOlhada::card("APP-2", "desenvolvido"));
        const std::string branch = "feature/APP-2-titulo-do-card";
        EXPECT_EQ(t.noRemoto({"log", "-1", "--format=%s", branch}), caso.mensagem);
        EXPECT_EQ(t.noRemoto({"log", "-1", "--format=%an <%ae>", branch}).rfind("Zentrivo (", 0), 0u);
        EXPECT_EQ(t.status("APP-2"), "Pronto teste");
    }
}

TEST(Desenvolvimento, ARefusedPushFailsTheDeliveryAndLeavesTheCardInDevelopment) {
    BancadaDoCiclo t({.repositorio = true});
    t.card("APP-3", "Recusado", "Pronto dev");
    // The hook runs on the remote and its exit code 1 makes git reject the push. The commit exists
    // only locally by then, and the failure counter goes from 0 to 1.
    t.repos().gancho("pre-receive", "#!/bin/sh\necho recusado pelo servidor >&2\nexit 1\n");
    t.turno->roteiro(Ferramenta::claude, Papel::dev, dev(t, Trabalho::commita, concluido));
    auto slot = t.agente({.ferramenta = Ferramenta::claude, .indice = 1});

    EXPECT_EQ(slot->desenvolver(std::stop_token{}), ResultadoDaOlhada::card("APP-3", "falhou"));
    EXPECT_EQ(t.status("APP-3"), "Dev");
    EXPECT_EQ(t.estado->card("APP-3").falhasDev, 1);
    const auto erros = t.eventos("erro");
    ASSERT_EQ(erros.size(), 1u);
    EXPECT_EQ(erros[0].second.at("mensagem").rfind("entrega: git push -u origin feature/APP-3-recusado: ", 0), 0u)
        << erros[0].second.at("mensagem");
}

// The stage reads the card's comments again between the push and the move, and there it notices
// the loss. The push is not undone.
TEST(Desenvolvimento, AReservationLostDuringThePushLeavesTheBranchPushedAndTheCardUnmoved) {
    BancadaDoCiclo t({.repositorio = true});
    t.card("APP-4", "Perdido", "Pronto dev");
    t.turno->roteiro(Ferramenta::claude, Papel::dev, dev(t, Trabalho::commita, concluido));
    // Another machine takes the card while the branch is pushed (its marker is the only one
    // left, as after an expiry).
    t.repos().gancho("post-receive", "#!/bin/sh\ntouch \"$GIT_DIR/recebeu\"\n");
    auto slot = t.agente({.ferramenta = Ferramenta::claude, .indice = 1});
    t.jira->antes([&](const teste::JiraEmMemoria::Chamada& c) {
        // The hook's file appears only once the push was received, so earlier reads of the
        // comments pass untouched.
        if (c.operacao != "comentarios" || !fs::exists(t.repos().remoto / "recebeu")) return;
        // Removed before the comments are changed, so the swap happens once and a later read
        // returns at the check above.
        fs::remove(t.repos().remoto / "recebeu");
        for (const auto& com : t.jira->todosOsComentarios("APP-4")) t.jira->apagarComentario("APP-4", com.id);
        t.reservaDeOutra("APP-4", t.relogio->agora() + std::chrono::hours(1));
    });

    EXPECT_EQ(slot->desenvolver(std::stop_token{}), ResultadoDaOlhada::card("APP-4", "reserva_perdida"));
    EXPECT_EQ(t.noRemoto({"rev-list", "--count", "main..feature/APP-4-perdido"}), "1");
    EXPECT_EQ(t.status("APP-4"), "Dev");
    const std::vector<BancadaDoCiclo::Evento> perdida = {{"reserva", {{"chave", "APP-4"}, {"resultado", "perdida"}}}};
    EXPECT_EQ(t.eventos("reserva"), perdida);
}

}  // namespace
}  // namespace zentrivo

// Three machines race for the same cards: one fake Jira, one bare remote, each machine with its
// own clone, state folder, installation id and three slots running the fake agent program.
// Every write is attributed to the slot that made it and checked against the reservation
// markers in the Jira world at that moment.

#include "Apoio/Parada.hpp"
#include "PontaAPonta/MaquinaDeTeste.hpp"
#include "PontaAPonta/Observatorio.hpp"

#include "Nucleo/Ciclo/Reserva.hpp"
#include "Nucleo/Jira/ADF.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zentrivo::teste {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kCards = 30;
constexpr int kPassadas = 40;
// A hang guard, not a speed goal: a loaded sanitized build needs minutes for all passes.
constexpr auto kPrazo = std::chrono::seconds(400);

std::size_t threadsVivas() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// This process's children that still exist (zombies included): "pid (command)" each.
std::vector<std::string> filhos() {
    std::vector<std::string> r;
    for (const auto& p : teste::processos()) {
        if (p.pai == ::getpid()) r.push_back(std::to_string(p.pid) + " (" + p.nome + ")");
    }
    return r;
}

std::map<std::string, std::string> etapasDosStatus() {
    std::map<std::string, std::string> r;
    for (const std::string etapa :
         {"fila", "pendencia", "autorizacao", "pronto_dev", "dev", "pronto_teste", "teste", "validacao", "feito"}) {
        r[MaquinaDeTeste::status(etapa)] = etapa;
    }
    return r;
}

std::string chave(int i) { return std::string(MaquinaDeTeste::projeto) + "-" + std::to_string(i); }

// Each tool develops (committing itself, but codex, whose work the cycle commits: it leaves a
// file of the card's own, since a file every card shares would be no change once one of them
// is merged) and reviews, approving; runs take a few milliseconds so they overlap.
void roteirizar(MaquinaDeTeste& maquina, Ferramenta ferramenta, int ms) {
    const std::string dormir = "dormir " + std::to_string(ms) + "\n";
    const std::string dev =
        maquina.responder(ferramenta, {{"resultado", "concluido"}, {"resumo", "Feito pelo agente."}, {"testes", "unitários"}});
    const std::string revisao = maquina.responder(
        ferramenta, {{"veredito", "aprovado"}, {"resumo", "Conferido."}, {"achados", json::array()}, {"testes", "ok"}});
    std::string roteiro;
    if (ferramenta == Ferramenta::codex) {
        for (int i = 1; i <= kCards; ++i) {
            roteiro +=
                "se-pasta feature__" + chave(i) + "-\n" + dormir + "sujar trabalho-" + chave(i) + ".txt\n" + dev + "\nfim\n";
        }
    } else {
        roteiro += "se-pasta feature__\n" + dormir + "commit trabalho do agente\n" + dev + "\nfim\n";
    }
    roteiro += "se-pasta revisao-\n" + dormir + revisao + "\nfim";
    maquina.roteiro(ferramenta, roteiro);
}

TEST(Corrida, ThreeMachinesMergeEveryCardOnceEachStepByTheSlotThatHoldsIt) {
    JiraFalso jira(MaquinaDeTeste::projeto, MaquinaDeTeste::statuses());
    MicrosoftFalsa microsoft;
    MaquinaDeTeste::prepararMicrosoft(microsoft);
    Repositorios remoto;
    auto observatorio = std::make_shared<Observatorio>(jira, etapasDosStatus());
    observatorio->vigiarRemoto(remoto.remoto, "main");

    std::map<std::string, std::string> inicio;
    for (int i = 1; i <= kCards; ++i) {
        MaquinaDeTeste::novoCard(jira, chave(i), "Tarefa " + std::to_string(i));
        jira.card(chave(i), [&] {
            auto campos = *jira.campos(chave(i));
            campos["status"] = {{"name", MaquinaDeTeste::status("pronto_dev")}};
            return campos;
        }());
        inicio[chave(i)] = "pronto_dev";
    }

    const auto relogio = std::make_shared<RelogioDeTeste>(MaquinaDeTeste::inicio());
    std::vector<std::unique_ptr<MaquinaDeTeste>> maquinas;
    for (const std::string nome : {"mac-a", "mac-b", "mac-c"}) {
        OpcoesDaMaquina opcoes{.nome = nome, .agentes = {.grok = 1, .claude = 1, .codex = 1}, .relogio = relogio};
        opcoes.jira = [&, nome](std::shared_ptr<OperacoesDoJira> real) {
            return std::make_shared<JiraObservado>(std::move(real), observatorio, nome);
        };
        opcoes.turno = [&, nome](std::shared_ptr<const TurnoDoAgente> real) {
            return std::make_shared<TurnoObservado>(std::move(real), observatorio, nome);
        };
        maquinas.push_back(std::make_unique<MaquinaDeTeste>(jira, microsoft, remoto, std::move(opcoes)));
        roteirizar(*maquinas.back(), Ferramenta::claude, 3);
        roteirizar(*maquinas.back(), Ferramenta::grok, 7);
        roteirizar(*maquinas.back(), Ferramenta::codex, 11);
    }
    const std::size_t threadsAntes = threadsVivas();

    const auto feitos = [&] {
        int n = 0;
        for (int i = 1; i <= kCards; ++i) n += jira.status(chave(i)) == MaquinaDeTeste::status("feito");
        return n;
    };
    const auto fim = std::chrono::steady_clock::now() + kPrazo;
    int passadas = 0;
    for (; passadas < kPassadas && feitos() < kCards; ++passadas) {
        for (const auto& m : maquinas) m->ciclo()->passada();
        for (const auto& m : maquinas) {
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
            ASSERT_TRUE(m->ciclo()->aguardar(std::max(resta, std::chrono::milliseconds(1)))) << "passada " << passadas;
        }
    }
    for (const auto& m : maquinas) m->ciclo()->encerrar();
    RecordProperty("passadas", passadas);
    RecordProperty("movimentos", static_cast<int>(observatorio->movimentos()));
    RecordProperty("rodadas", static_cast<int>(observatorio->rodadas()));

    EXPECT_EQ(feitos(), kCards) << "after " << passadas << " passes";
    if (::testing::Test::HasFailure() || !observatorio->falhas().empty()) {
        for (const auto& m : maquinas) {
            for (const auto& [evento, campos] : m->eventos()) {
                if (evento != "erro" && evento != "agente" && evento != "devolvido_a_fila") continue;
                std::string linha = m->nome() + " " + evento;
                for (const auto& [k, v] : campos) linha += " " + k + "=" + v;
                std::cerr << linha << "\n";
            }
        }
        for (int i = 1; i <= kCards; ++i) {
            std::string linha = chave(i) + ":";
            for (const auto& e : observatorio->caminho(chave(i))) linha += " " + e;
            std::cerr << linha << "\n";
            for (const json& c : jira.comentarios(chave(i))) {
                const std::string texto = ADF::paraTexto(c["body"]);
                if (texto.starts_with("Reprovado") || texto.starts_with("Zentrivo")) std::cerr << "  " << texto << "\n";
            }
        }
    }

    // Each card merged exactly once.
    const auto unioes = observatorio->unioes();
    for (int i = 1; i <= kCards; ++i) {
        const auto u = unioes.find(chave(i));
        EXPECT_EQ(u == unioes.end() ? 0 : u->second, 1) << chave(i);
    }
    EXPECT_EQ(unioes.size(), static_cast<std::size_t>(kCards));
    observatorio->conferirUnioes();
    observatorio->conferirCaminhos(inicio);
    observatorio->conferirRodadas();
    for (const std::string& f : observatorio->falhas()) ADD_FAILURE() << f;

    // No marker outlives the race; every move went through an observed client; no marker can
    // have expired (liveness was judged by presence).
    for (int i = 1; i <= kCards; ++i) EXPECT_TRUE(observatorio->marcas(chave(i)).empty()) << chave(i);
    std::size_t transicoes = 0;
    for (const PedidoRecebido& p : jira.servidor().pedidos()) {
        transicoes += p.metodo == "POST" && p.caminho.ends_with("/transitions");
    }
    EXPECT_EQ(transicoes, observatorio->movimentos());
    for (const auto& m : maquinas) {
        const Instante referencia = Reserva::referencia(m->relogio()->agora(), m->jira()->horaDoServidor());
        EXPECT_LT(referencia - MaquinaDeTeste::inicio(), std::chrono::minutes(80));
    }

    // Every slot thread joined, no agent or git process left behind.
    EXPECT_EQ(threadsVivas(), threadsAntes);
    EXPECT_EQ(filhos(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zentrivo::teste

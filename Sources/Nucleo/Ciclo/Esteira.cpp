/*
 * Runs analyst agent turns and turns their loose JSON answers into a document in the repository or
 * into one outcome per card. Each turn takes the same path: a template is filled, the agent runs,
 * and fields of its answer are read, with `texto` folding the empty forms into none. For a card,
 * the answers pile up and feed the later stages. A stage that does not go on becomes an ordinary
 * result built by `parada`, while exceptions are left for failures that must end the whole batch.
 */
#include "Nucleo/Ciclo/Esteira.hpp"

#include "Nucleo/Agentes/LimiteAtingido.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/Analise.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"
#include "Nucleo/Plataforma/Arquivos.hpp"

#include <system_error>
#include <utility>

namespace zentrivo::Esteira {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::size_t limiteDoMotivo = 300;

// Whether `caminho` is `raiz` or lies below it (both already resolved).
bool dentro(const fs::path& caminho, const fs::path& raiz) {
    // Compares whole path components, so "/a/repo2" is not below "/a/repo", as a plain text prefix
    // test would say.
    auto r = raiz.begin();
    auto c = caminho.begin();
    for (; r != raiz.end(); ++r, ++c) {
        if (r->empty()) continue;  // the empty last element of a path ending in "/"
        // A shorter path runs out first: "/a" against "/a/repo" fails here, before `c` is read at
        // its end.
        if (c == caminho.end() || *c != *r) return false;
    }
    return true;
}

Resultado parada(const CardCompleto& card, std::string_view etapa, std::string motivo) {
    return Resultado{.chave = card.card.chave, .situacao = "parada", .etapa = std::string(etapa), .motivo = std::move(motivo)};
}

}  // namespace

std::optional<std::string> texto(const json* valor) {
    if (!valor || valor->is_null()) return std::nullopt;
    if (valor->is_boolean() && !valor->get<bool>()) return std::nullopt;
    // The comparison as double covers 0, 0.0 and -0.0 alike.
    if (valor->is_number() && valor->get<double>() == 0) return std::nullopt;
    if ((valor->is_array() || valor->is_object()) && valor->empty()) return std::nullopt;
    std::string saida = Analise::textoDe(*valor);
    // A text of blanks only still passes, so callers that need real content trim it before
    // testing.
    if (saida.empty()) return std::nullopt;
    return saida;
}

fs::path arquitetura(const fs::path& repo, const TurnoDoAgente& turno, const ContextoDoCiclo::Prompt& prompt,
                     Ferramenta ferramenta, std::stop_token parar) {
    const std::string pedido = Analise::montarPrompt(prompt("arquitetura.md"), json::object());
    const ResultadoDoAgente resposta = turno.rodarTurno(ferramenta, papel, pedido, repo, std::nullopt, std::move(parar));
    const std::string documento = Texto::aparado(texto(Json::campo(resposta.dados, "documento")).value_or(""));
    if (documento.empty()) throw FalhaDoAgente("O agente de arquitetura não devolveu o documento.");
    return gravarArquitetura(repo, documento + "\n");
}

fs::path gravarArquitetura(const fs::path& repo, std::string_view conteudo) {
    const fs::path destino = repo / arquivoDaArquitetura;
    // Must come before the check below: canonical fails on a folder that does not exist. Both
    // sides are resolved, so a repository itself reached through a link still matches.
    fs::create_directories(destino.parent_path());
    // The agent worked in this folder: "docs" (or anything above the file) may be a link that
    // sends the write elsewhere. The file itself is replaced by a rename, which never follows
    // a link at the target.
    if (!dentro(fs::canonical(destino.parent_path()), fs::canonical(repo)))
        throw ErroDoCiclo("a pasta " + destino.parent_path().filename().string() + " aponta para fora do repositório");
    Arquivos::gravarAtomico(destino, conteudo);
    return destino;
}

Resultado historia(const CardCompleto& card, const TurnoDoAgente& turno, const ContextoDoCiclo::Prompt& prompt,
                   const fs::path& pasta, Ferramenta ferramenta, std::stop_token parar) {
    const json dados = Analise::dadosParaPrompt(card);
    // Stage name to that stage's answer. The first stage sees an empty object; "escrever" sees
    // those of "analisar" and "avaliar".
    json anteriores = json::object();
    for (const Etapa& etapa : etapas) {
        // Built outside the try, so a template failure is thrown and not mistaken for a stop of
        // this card.
        const std::string pedido =
            Analise::montarPrompt(prompt(std::string(etapa.modelo)), json{{"CARD", dados}, {"ANTERIOR", anteriores}});
        ResultadoDoAgente resposta;
        try {
            resposta = turno.rodarTurno(ferramenta, papel, pedido, pasta, std::nullopt, parar);
        } catch (const FalhaDoAgente& e) {
            // A stopped run is no outcome of the card: the stop ends the batch.
            if (parar.stop_requested()) throw;
            return parada(card, etapa.nome, Texto::primeiros(e.description(), limiteDoMotivo));
        } catch (const LimiteAtingido& e) {
            // Ends this card only: the batch still runs the next ones with the same tool.
            return parada(card, etapa.nome, Texto::primeiros(e.description(), limiteDoMotivo));
        }
        // Only the exact text "segue" goes on; a missing decision stops the card like a refusal.
        if (Json::texto(resposta.dados, "decisao") != "segue") {
            const auto motivo = texto(Json::campo(resposta.dados, "motivo"));
            return parada(card, etapa.nome, motivo ? Texto::primeiros(*motivo, limiteDoMotivo) : "sem motivo");
        }
        anteriores[std::string(etapa.nome)] = std::move(resposta.dados);
    }
    // The keys read from here on are names in `etapas`: renaming a stage there without changing
    // them would lose its answer.
    const json* escrita = Json::objeto(anteriores, "escrever");
    const std::string historia = Texto::aparado(escrita ? texto(Json::campo(*escrita, "historia")).value_or("") : "");
    // Noticed only after "aprovar" has run, yet reported under the stage that should have written
    // the story.
    if (historia.empty()) return parada(card, "escrever", "história vazia");
    const json* aprovacao = Json::objeto(anteriores, "aprovar");
    return Resultado{.chave = card.card.chave,
                     .situacao = std::string(pronta),
                     .historia = historia,
                     .parecer = aprovacao ? texto(Json::campo(*aprovacao, "motivo")) : std::nullopt};
}

std::vector<Resultado> historias(const Buscar& buscar, const Entregar& entregar, const TurnoDoAgente& turno,
                                 const ContextoDoCiclo::Prompt& prompt, const fs::path& pasta, Ferramenta ferramenta,
                                 std::stop_token parar) {
    const std::vector<CardCompleto> cards = buscar();
    std::vector<Resultado> resultados;
    resultados.reserve(cards.size());
    for (const CardCompleto& card : cards) resultados.push_back(historia(card, turno, prompt, pasta, ferramenta, parar));
    // A separate loop, so that delivery starts only once the last card has its result.
    for (const Resultado& resultado : resultados) entregar(resultado);
    return resultados;
}

}  // namespace zentrivo::Esteira

/*
 * Turns a card into what an agent is told, and the agent's answer into what people read.
 * classificar sorts the card by type, area and status; dadosParaPrompt cuts it down to bounded
 * JSON, which marca fingerprints and montarPrompt can place in a template. On the way back, valida
 * checks the answer and comentario renders it. comentario replaces values it cannot read with
 * empty text instead of failing, so valida has to come first.
 */
#include "Nucleo/Ciclo/Analise.hpp"

#include "Nucleo/Agentes/RegistrosDoAgente.hpp"
#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Regex.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/Marcas.hpp"
#include "Nucleo/Ciclo/Reserva.hpp"
#include "Nucleo/Plataforma/Cripto.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace zentrivo {

namespace Analise {

namespace {

// Together with the count below, these bound the free text of a prompt: 20 000 + 20 × 4 000 gives
// at most 100 000 characters of description and comments.
constexpr std::size_t limiteDaDescricao = 20'000;
constexpr std::size_t limiteDoComentario = 4'000;
constexpr std::size_t comentariosNosDados = 20;
constexpr std::string_view fichaDaExecucao = "Ficha da execução";

// An absent value stays in the object as null, so the keys are the same for every card.
nlohmann::json textoOuNulo(const std::optional<std::string>& texto) {
    return texto ? nlohmann::json(*texto) : nlohmann::json(nullptr);
}

bool contem(const auto& conjunto, std::string_view valor) {
    return std::find(conjunto.begin(), conjunto.end(), valor) != conjunto.end();
}

// The display name of the tool a loose value names, empty when it names none.
std::string nomeDaFerramenta(const nlohmann::json& resposta, std::string_view chave) {
    // A missing text and a text that names no tool both end as an empty name, so comentario can
    // still form its sentence.
    const auto texto = Json::texto(resposta, chave);
    if (!texto) return {};
    const auto ferramenta = ferramentaDe(*texto);
    return ferramenta ? std::string(nome(*ferramenta)) : std::string();
}

}  // namespace

bool igual(std::string_view a, std::string_view b) {
    const std::string na = Texto::normalizadoParaComparar(a);
    // Without the emptiness check, a lone "-" and a missing status would both normalise to nothing
    // and count as the same status.
    return !na.empty() && na == Texto::normalizadoParaComparar(b);
}

// The first rule that matches gives the reason: type, then owned area, then status. A card of an
// excluded type is therefore "ignorado" even when it stands in the queue status.
std::pair<std::string, std::string> classificar(const CardDoJira& card, const RegrasDoCiclo& regras) {
    // A type that normalises to nothing (a lone "-") excludes the cards without a type: leaving
    // a card alone is the safe side.
    std::set<std::string> excluidos;
    for (const std::string& tipo : regras.tiposForaDaFila) excluidos.insert(Texto::normalizadoParaComparar(tipo));
    if (excluidos.contains(Texto::normalizadoParaComparar(card.tipo.value_or("")))) {
        return {"ignorado", "tipo " + card.tipo.value_or("")};
    }
    if (const auto area = card.areaComDono(regras.areasComDono)) return {"fora_da_fila", "área com dono: " + *area};
    const auto fila = regras.status.find("fila");
    // Rules without a "fila" entry make no card eligible; each one falls through to the status
    // reason.
    if (fila != regras.status.end() && igual(card.status.value_or(""), fila->second)) return {"elegivel", ""};
    return {"fora_da_fila", "status " + card.status.value_or("")};
}

bool eUX(const CardDoJira& card, const RegrasDoCiclo& regras) {
    if (!regras.etiquetaUX) return false;
    return std::any_of(card.etiquetas.begin(), card.etiquetas.end(),
                       [&](const std::string& etiqueta) { return igual(etiqueta, *regras.etiquetaUX); });
}

nlohmann::json dadosParaPrompt(const CardCompleto& completo) {
    const CardDoJira& card = completo.card;
    std::vector<const Comentario*> mantidos;
    for (const Comentario& c : completo.comentarios) {
        // Markers are dropped before counting, so they do not use up places among the last 20. The
        // pointers refer into `completo`, which outlives them.
        if (!Reserva::eReserva(c.texto)) mantidos.push_back(&c);
    }
    // With 25 kept comments the start is 5 and indices 5 to 24 go in; with 12 it is 0. The
    // comparison comes first because an unsigned 12 - 20 would wrap to a huge index.
    const std::size_t inicio = mantidos.size() > comentariosNosDados ? mantidos.size() - comentariosNosDados : 0;
    nlohmann::json comentarios = nlohmann::json::array();
    for (std::size_t i = inicio; i < mantidos.size(); ++i) {
        const Comentario& c = *mantidos[i];
        comentarios.push_back({{"autor", textoOuNulo(c.autor)},
                               {"criado", textoOuNulo(c.criado)},
                               {"texto", Texto::primeiros(c.texto, limiteDoComentario)}});
    }
    return {{"chave", card.chave},
            {"titulo", card.titulo},
            {"tipo", textoOuNulo(card.tipo)},
            {"etiquetas", card.etiquetas},
            {"componentes", card.componentes},
            {"descricao", Texto::primeiros(card.descricao, limiteDaDescricao)},
            {"comentarios", std::move(comentarios)}};
}

std::string marca(const nlohmann::json& dados) {
    nlohmann::json copia = dados.is_object() ? dados : nlohmann::json::object();
    nlohmann::json comentarios = nlohmann::json::array();
    // Only a list made wholly of objects counts; anything else is no comments at all.
    if (const auto* lista = Json::lista(copia, "comentarios");
        lista && std::all_of(lista->begin(), lista->end(), [](const nlohmann::json& c) { return c.is_object(); })) {
        for (const nlohmann::json& c : *lista) {
            const auto texto = Json::texto(c, "texto");
            // Skipped so that adding such a comment to a card leaves its fingerprint unchanged.
            if (texto && texto->starts_with(fichaDaExecucao)) continue;
            comentarios.push_back(c);
        }
    }
    // `lista` points into `copia`, so the replacement must wait until the loop has finished
    // reading it.
    copia["comentarios"] = std::move(comentarios);
    // The escaping of "/" is part of the hashed text: writing it the other way would change the
    // fingerprint of any data holding a slash.
    return Cripto::hex(Cripto::sha1(Json::escrever(copia, Json::Barras::escapadas)));
}

// Looks at three fields only. "resumo", "perguntas" and "observacoes" may be absent or of another
// kind in an accepted answer, and comentario has to cope with that.
bool valida(const nlohmann::json& resposta) {
    const auto decisao = Json::texto(resposta, "decisao");
    const auto porte = Json::texto(resposta, "porte");
    const auto executor = Json::texto(resposta, "executor_sugerido");
    return decisao && contem(decisoes, *decisao) && porte && contem(portes, *porte) && executor &&
           ferramentaDe(*executor).has_value();
}

// A string is returned without JSON quotes; a question given as an object or number still appears,
// as compact JSON.
std::string textoDe(const nlohmann::json& valor) {
    if (valor.is_string()) return valor.get<std::string>();
    return Json::escrever(valor, Json::Barras::simples);
}

std::string comentario(const nlohmann::json& resposta, const std::string& maquina) {
    std::vector<std::string> linhas{"Análise do zentrivo (máquina " + maquina + ").", "",
                                    neutralizarMarcas(Json::comoTexto(Json::campo(resposta, "resumo")))};
    if (Json::texto(resposta, "decisao") == "falta_informacao") {
        linhas.insert(linhas.end(), {"", "Falta informação para seguir. Perguntas:"});
        if (const auto* perguntas = Json::lista(resposta, "perguntas")) {
            std::size_t n = 0;
            for (const nlohmann::json& pergunta : *perguntas) {
                // Numbering starts at 1, so the first question reads "1. ...", and people can
                // answer by number.
                linhas.push_back(std::to_string(++n) + ". " + neutralizarMarcas(textoDe(pergunta)));
            }
        }
        linhas.insert(linhas.end(), {"", "Responda neste card e volte o status para a fila."});
    } else {
        linhas.emplace_back();
        linhas.push_back("Porte: " + Json::texto(resposta, "porte").value_or("") +
                         ". Execução sugerida: " + nomeDaFerramenta(resposta, "executor_sugerido") + ".");
        if (const auto observacoes = Json::texto(resposta, "observacoes"); observacoes && !observacoes->empty()) {
            linhas.push_back("Observações: " + neutralizarMarcas(*observacoes));
        }
        linhas.insert(linhas.end(), {"", std::string(pedido)});
    }
    // Newlines go between lines only, so the text ends exactly with its last line, which is
    // `pedido` for a ready card.
    std::string texto;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        if (i > 0) texto += '\n';
        texto += linhas[i];
    }
    return texto;
}

std::string montarPrompt(const std::string& modelo, const nlohmann::json& variaveis) {
    // A name cannot contain braces, so in "{{{A}}}" the inner "{{A}}" matches and the outer pair
    // stays: with A = "x" the result is "{x}".
    static const Regex marcador(R"(\{\{([^{}]+)\}\})");
    static const Regex reportavel(R"([A-Z_]+)");
    // A set, so a placeholder used twice is reported once and the names come out sorted.
    std::set<std::string> faltam;
    std::string texto = marcador.substituir(modelo, [&](const Achado& achado) {
        const std::string& nome = *achado.grupos[1];
        if (const nlohmann::json* valor = Json::campo(variaveis, nome)) {
            return valor->is_string() ? valor->get<std::string>() : Json::escreverIndentado(*valor, Json::Barras::simples);
        }
        // An unknown "{{nome}}" is left in the text as written, while an unknown "{{CARD}}" is
        // collected and makes the call throw after the pass, with every missing name in one
        // message.
        if (reportavel.casaInteiro(nome)) faltam.insert(nome);
        return std::string(modelo, achado.inicio, achado.fim - achado.inicio);
    });
    if (faltam.empty()) return texto;
    std::string lista;
    for (const std::string& nome : faltam) {
        if (!lista.empty()) lista += ", ";
        lista += "\"" + nome + "\"";
    }
    throw FalhaDoAgente("Prompt com variáveis não preenchidas: [" + lista + "]");
}

}  // namespace Analise

std::string marcaDoExecutor(Ferramenta ferramenta) { return "[ztv-executor=" + std::string(rawValue(ferramenta)) + "]"; }

}  // namespace zentrivo

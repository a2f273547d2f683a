/*
 * Turns Jira's loosely shaped JSON into card and comment records, and builds the search text, the
 * transition lookup and the message around them. Nothing here sends a request; the client passes
 * in what it received and sends what it gets back. The record builders read field by field through
 * small helpers that give an absent value or an empty list, so a partial answer becomes a partial
 * record. The statics are constant once built.
 */
#include "Nucleo/Jira/CardsDoJira.hpp"

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Jira/ADF.hpp"
#include "Nucleo/Jira/Jira.hpp"
#include "Nucleo/Registros/Card.hpp"

namespace zentrivo {
namespace {

using nlohmann::json;

// Static because resumir keeps a reference to it while reading an issue without "fields"; a
// temporary would be gone by then.
const json& vazio() {
    static const json objeto = json::object();
    return objeto;
}

// A default-built json is null, which ADF::paraTexto reads as an absent text.
const json& nulo() {
    static const json valor;
    return valor;
}

// An object with neither field still gives a person with both members absent; only a missing
// object gives no person.
std::optional<PessoaDoJira> pessoa(const json& campos, std::string_view chave) {
    const json* p = Json::objeto(campos, chave);
    if (!p) return std::nullopt;
    return PessoaDoJira{.id = Json::texto(*p, "accountId"), .nome = Json::texto(*p, "displayName")};
}

std::optional<std::string> nomeDe(const json& campos, std::string_view chave, std::string_view campo) {
    const json* o = Json::objeto(campos, chave);
    return o ? Json::texto(*o, campo) : std::nullopt;
}

// All texts, or nothing at all: a list holding anything else counts as absent.
std::vector<std::string> textos(const json* lista) {
    std::vector<std::string> r;
    if (!lista) return r;
    for (const json& v : *lista) {
        // Also drops the texts already gathered: ["a", 3, "b"] gives an empty list, not "a" and
        // "b".
        if (!v.is_string()) return {};
        r.push_back(v.get<std::string>());
    }
    return r;
}

// Unlike textos, one bad entry does not empty the list: an entry without a name is skipped and the
// others are kept.
std::vector<std::string> nomes(const json* lista) {
    std::vector<std::string> r;
    if (!lista) return r;
    for (const json& v : *lista) {
        if (std::optional<std::string> nome = Json::texto(v, "name")) r.push_back(std::move(*nome));
    }
    return r;
}

}  // namespace

namespace CardsDoJira {

// buscar sends this list as a JSON array and card joins it with commas, so a field that resumir
// starts to read must be added here too.
const std::vector<std::string>& campos() {
    static const std::vector<std::string> lista{"summary", "description", "status",     "issuetype", "assignee", "reporter",
                                                "labels",  "components",  "updated",    "created",   "parent"};
    return lista;
}

std::optional<std::string> identificador(const json& valor) {
    if (valor.is_string()) return valor.get<std::string>();
    // Tested before the signed case because values above the int64_t maximum fit only here:
    // 18446744073709551615 keeps all its digits.
    if (valor.is_number_unsigned()) return std::to_string(valor.get<std::uint64_t>());
    if (!valor.is_number()) return std::nullopt;
    if (std::optional<std::int64_t> n = Json::inteiro(valor)) return std::to_string(*n);
    return Json::escrever(valor, Json::Barras::simples);
}

// Missing texts become "" where the record holds a plain string and stay absent where it holds an
// optional.
CardDoJira resumir(const json& issue, std::string_view site) {
    const json* f = Json::objeto(issue, "fields");
    const json& campos = f ? *f : vazio();
    const json* descricao = Json::campo(campos, "description");
    CardDoJira card{
        .chave = Json::texto(issue, "key").value_or(""),
        .titulo = Json::texto(campos, "summary").value_or(""),
        .descricao = ADF::paraTexto(descricao ? *descricao : nulo()),
        .status = nomeDe(campos, "status", "name"),
        .tipo = nomeDe(campos, "issuetype", "name"),
        .responsavel = pessoa(campos, "assignee"),
        .solicitante = pessoa(campos, "reporter"),
        .etiquetas = textos(Json::lista(campos, "labels")),
        .componentes = nomes(Json::lista(campos, "components")),
        .pai = nomeDe(campos, "parent", "key"),
        .atualizado = Json::texto(campos, "updated"),
        .criado = Json::texto(campos, "created"),
    };
    // Set after the card is built because it needs the key. `site` must come without a trailing
    // "/", as the client's site_ does.
    card.link = std::string(site) + "/browse/" + card.chave;
    return card;
}

Comentario comentario(const json& objeto) {
    const json* id = Json::campo(objeto, "id");
    const json* corpo = Json::campo(objeto, "body");
    return Comentario{
        .id = (id ? identificador(*id) : std::nullopt).value_or(""),
        .autor = nomeDe(objeto, "author", "displayName"),
        .criado = Json::texto(objeto, "created"),
        .texto = ADF::paraTexto(corpo ? *corpo : nulo()),
    };
}

// For project AB and keys AB-1 and AB-2 the middle part reads: AND key in (AB-1, AB-2). An empty
// `somente` adds no key clause at all.
std::string consultaPadrao(std::string_view projeto, const std::vector<std::string>& somente) {
    std::string restricao;
    for (const std::string& chave : somente) {
        // Keys stand unquoted in the query, so only the shape of a key gets in.
        if (!ehChaveDeCard(chave)) throw ErroDoJira(std::nullopt, "chave de card inválida no filtro do Jira: '" + chave + "'");
        restricao += restricao.empty() ? " AND key in (" : ", ";
        restricao += chave;
    }
    if (!restricao.empty()) restricao += ")";
    std::string citado;
    for (char c : projeto) {
        // Without the added backslash, a quote in the project key would end the quoted text and
        // the rest would be read as query.
        if (c == '"' || c == '\\') citado += '\\';
        citado += c;
    }
    return "project = \"" + citado + "\" AND statusCategory != Done" + restricao + " ORDER BY updated DESC";
}

std::optional<std::string> transicaoPara(const std::map<std::string, std::string>& transicoes, std::string_view status) {
    const std::string procurado = Jira::normalizar(status);
    if (procurado.empty()) return std::nullopt;
    std::optional<std::string> achado;
    for (const auto& [nome, id] : transicoes) {
        // No break here: a later match overwrites the earlier one, and the map runs in byte order
        // of the names.
        if (Jira::normalizar(nome) == procurado) achado = id;
    }
    return achado;
}

std::string semTransicao(std::string_view chave, std::string_view status) {
    return "o card " + std::string(chave) + " não tem transição para o status '" + std::string(status) + "'";
}

}  // namespace CardsDoJira

}  // namespace zentrivo

// The card operations of the client: each builds a path, a query and a body, sends them
// through chamar and reads the answer loosely.

#include <set>

#include "Nucleo/Base/Json.hpp"
#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Jira/ADF.hpp"
#include "Nucleo/Jira/CardsDoJira.hpp"
#include "Nucleo/Jira/Jira.hpp"
#include "Nucleo/Registros/Card.hpp"

namespace zentrivo {
namespace {

using nlohmann::json;

// Asked for whatever the caller's limit is; buscar cuts the surplus at the end.
constexpr int porPagina = 100;

// Only a well-formed key goes into a path: anything else could name another resource.
std::string caminhoDoCard(const std::string& chave) {
    if (!ehChaveDeCard(chave)) throw ErroDoJira(std::nullopt, "chave de card inválida: '" + chave + "'");
    return "/rest/api/3/issue/" + chave;
}

// A null list gives no comments, and entries that are not objects are skipped.
std::vector<Comentario> comentariosDe(const json* lista) {
    std::vector<Comentario> r;
    if (!lista) return r;
    for (const json& c : *lista) {
        if (c.is_object()) r.push_back(CardsDoJira::comentario(c));
    }
    return r;
}

}  // namespace

// Reads page after page until the limit is reached or Jira has no more. With a limit of 150 and
// full pages it reads 100, then 200, and cuts to 150. The query is built before the limit is
// looked at, so a malformed key in somente_ throws even when the limit is 0.
std::vector<CardDoJira> Jira::buscar(const std::optional<std::string>& jql, int limite) {
    const std::string consulta = jql ? *jql : CardsDoJira::consultaPadrao(projeto_, somente_);
    std::vector<CardDoJira> cards;
    if (limite < 1) return cards;
    const std::size_t quantos = static_cast<std::size_t>(limite);

    std::optional<std::string> token;
    std::set<std::string> tokensVistos;
    for (;;) {
        json corpo{{"jql", consulta}, {"fields", CardsDoJira::campos()}, {"maxResults", porPagina}};
        if (token) corpo["nextPageToken"] = *token;
        json resposta = chamar("POST", "/rest/api/3/search/jql", corpo);
        // chamar may also give an array; as an empty object it counts as a page without issues and
        // ends the loop.
        if (!resposta.is_object()) resposta = json::object();

        // Counts only the issues that became cards, so a page of unusable entries ends the loop
        // like an empty one.
        std::size_t nestaPagina = 0;
        if (const json* issues = Json::lista(resposta, "issues")) {
            for (const json& issue : *issues) {
                if (!issue.is_object()) continue;
                cards.push_back(CardsDoJira::resumir(issue, site_));
                ++nestaPagina;
            }
        }
        token = Json::texto(resposta, "nextPageToken");
        // An empty page or a token already sent would ask for the same page for ever.
        if (!token || Json::booleano(resposta, "isLast") == true || cards.size() >= quantos || nestaPagina == 0 ||
            !tokensVistos.insert(*token).second) {
            break;
        }
    }
    if (cards.size() > quantos) cards.resize(quantos);
    return cards;
}

// Keyed by the status a transition leads to, not by the transition's own name. When two lead to
// the same status, the later id replaces the earlier; an entry lacking the name or the id is left
// out.
std::map<std::string, std::string> Jira::transicoes(const std::string& chave) {
    const json resposta = chamar("GET", caminhoDoCard(chave) + "/transitions");
    std::map<std::string, std::string> r;
    if (const json* lista = Json::lista(resposta, "transitions")) {
        for (const json& t : *lista) {
            const json* para = Json::objeto(t, "to");
            std::optional<std::string> nome = para ? Json::texto(*para, "name") : std::nullopt;
            std::optional<std::string> id = Json::texto(t, "id");
            if (nome && id) r[*nome] = *id;
        }
    }
    return r;
}

// Two requests: the transitions are read fresh, because they depend on the card's present status,
// and then one is posted. If the card changes in between, Jira's refusal arrives as ErroDoJira.
void Jira::mover(const std::string& chave, const std::string& status) {
    std::optional<std::string> id = CardsDoJira::transicaoPara(transicoes(chave), status);
    if (!id) throw ErroDoJira(std::nullopt, CardsDoJira::semTransicao(chave, status));
    // The doubled braces make the inner value an object; with single ones nlohmann would build the
    // array ["id", ...].
    chamar("POST", caminhoDoCard(chave) + "/transitions", json{{"transition", {{"id", *id}}}});
}

// Newest first, and only one page is read. Unlike buscar, the limit goes to Jira as given, without
// a check here.
std::vector<Comentario> Jira::comentarios(const std::string& chave, int limite) {
    const json resposta =
        chamar("GET", caminhoDoCard(chave) + "/comment", std::nullopt, {{"orderBy", "-created"}, {"maxResults", std::to_string(limite)}});
    return comentariosDe(Json::lista(resposta, "comments"));
}

std::string Jira::comentar(const std::string& chave, const std::string& texto) {
    const json resposta = chamar("POST", caminhoDoCard(chave) + "/comment", json{{"body", ADF::deTexto(texto)}});
    const json* id = Json::campo(resposta, "id");
    std::optional<std::string> r = id ? CardsDoJira::identificador(*id) : std::nullopt;
    // Thrown after Jira has accepted the post, so the comment may already exist and calling again
    // could add a second one.
    if (!r) throw ErroDoJira(std::nullopt, "o Jira não devolveu o número do comentário");
    return *r;
}

void Jira::apagarComentario(const std::string& chave, const std::string& id) {
    // The encoded id still has to pass the path check in chamar, which refuses "%"; an id holding
    // such an escape ends in ErroDoJira before any request.
    chamar("DELETE", caminhoDoCard(chave) + "/comment/" + Texto::codificadoParaUrl(id));
}

// The card goes into the client's own project. A title over the limit is shortened without notice
// to the caller.
std::string Jira::criar(const std::string& titulo, const std::string& descricao, const std::string& tipo,
                        const std::vector<std::string>& etiquetas) {
    const json campos{
        {"project", {{"key", projeto_}}},
        {"summary", Texto::primeiros(titulo, 250)},
        {"issuetype", {{"name", tipo}}},
        {"description", ADF::deTexto(descricao)},
        {"labels", etiquetas},
    };
    const json resposta = chamar("POST", "/rest/api/3/issue", json{{"fields", campos}});
    std::optional<std::string> chave = Json::texto(resposta, "key");
    // As in comentar, the card may already exist when this is thrown.
    if (!chave) throw ErroDoJira(std::nullopt, "o Jira não devolveu a chave do card criado");
    return *chave;
}

// One request brings both the card and its comments, by adding "comment" to the usual fields. The
// comments are those embedded in that answer; no further page is asked for.
CardCompleto Jira::card(const std::string& chave) {
    std::string campos;
    for (const std::string& c : CardsDoJira::campos()) campos += c + ",";
    campos += "comment";
    json resposta = chamar("GET", caminhoDoCard(chave), std::nullopt, {{"fields", campos}});
    if (!resposta.is_object()) resposta = json::object();
    // This pointer and the next look into `resposta`, which must stay unchanged until the result
    // is built.
    const json* fields = Json::objeto(resposta, "fields");
    const json* comentario = fields ? Json::objeto(*fields, "comment") : nullptr;
    return CardCompleto{
        .card = CardsDoJira::resumir(resposta, site_),
        .comentarios = comentariosDe(comentario ? Json::lista(*comentario, "comments") : nullptr),
    };
}

// The answer lists the statuses per issue type, so the same name can come several times. Each is
// kept once, in order of first appearance; names are compared exactly, so "Done" and "done" both
// stay.
std::vector<std::string> Jira::statusDoProjeto() {
    const json resposta = chamar("GET", "/rest/api/3/project/" + Texto::segmentoDeUrl(projeto_) + "/statuses");
    std::vector<std::string> nomes;
    std::set<std::string> vistos;
    if (!resposta.is_array()) return nomes;
    for (const json& tipo : resposta) {
        const json* statuses = Json::lista(tipo, "statuses");
        if (!statuses) continue;
        for (const json& s : *statuses) {
            std::optional<std::string> nome = Json::texto(s, "name");
            // insert copies the name into the set first; only then is it moved into the result.
            if (nome && vistos.insert(*nome).second) nomes.push_back(std::move(*nome));
        }
    }
    return nomes;
}

}  // namespace zentrivo

#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentrivo {

// A Jira person. Present whenever Jira sent an object, even an empty one.
struct PessoaDoJira {
    std::optional<std::string> id{};    // "accountId"
    std::optional<std::string> nome{};  // "displayName"

    bool operator==(const PessoaDoJira&) const = default;
};

// A Jira card as the cycle sees it. The dates are kept as the text Jira sent.
struct CardDoJira {
    std::string chave{};
    std::string titulo{};
    std::string descricao{};  // plain text of the rich-text description
    std::optional<std::string> status{};
    std::optional<std::string> tipo{};
    std::optional<PessoaDoJira> responsavel{};
    std::optional<PessoaDoJira> solicitante{};
    std::vector<std::string> etiquetas{};
    std::vector<std::string> componentes{};
    std::optional<std::string> pai{};
    std::optional<std::string> atualizado{};
    std::optional<std::string> criado{};
    std::string link{};  // site + "/browse/" + chave

    // The first label, then component, that names one of the owned areas once both are
    // normalised; the area as spelled in `areas`. An area that normalises to the empty text
    // names nothing; of two areas that normalise alike, the later one is given.
    std::optional<std::string> areaComDono(const std::vector<std::string>& areas) const;

    bool operator==(const CardDoJira&) const = default;
};

// A Jira comment; `texto` is the plain text of its rich-text body.
struct Comentario {
    std::string id{};
    std::optional<std::string> autor{};
    std::optional<std::string> criado{};
    std::string texto{};

    bool operator==(const Comentario&) const = default;
};

// A card with its comments, in the order Jira gave them.
struct CardCompleto {
    CardDoJira card{};
    std::vector<Comentario> comentarios{};

    bool operator==(const CardCompleto&) const = default;
};

// The pure rules behind the card operations of the client (also used by the in-memory fake).
namespace CardsDoJira {

// The fields asked for with every search and single-card read, in this order.
const std::vector<std::string>& campos();

// A loose JSON value as an identifier: a text as is, a number as its decimal text.
std::optional<std::string> identificador(const nlohmann::json& valor);

// The card of an issue object ({"key", "fields"}); never fails.
CardDoJira resumir(const nlohmann::json& issue, std::string_view site);

// The comment of a comment object; never fails.
Comentario comentario(const nlohmann::json& objeto);

// The default search: the project's open cards, most recently updated first, restricted to
// `somente` when it is not empty. The project key is quoted and escaped; a `somente` entry
// that is not a card key (ehChaveDeCard) gives ErroDoJira.
std::string consultaPadrao(std::string_view projeto, const std::vector<std::string>& somente);

// The transition id of a card's transitions (target status name -> id) that leads to
// `status`, both sides normalised. Of several targets that normalise alike, the last in the
// map wins; a status that normalises to the empty text matches nothing.
std::optional<std::string> transicaoPara(const std::map<std::string, std::string>& transicoes, std::string_view status);

// The sentence of a move without a matching transition (`status` as the caller passed it).
std::string semTransicao(std::string_view chave, std::string_view status);

}  // namespace CardsDoJira

}  // namespace zentrivo

#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Nucleo/Registros/CardDoJira.hpp"

namespace zentrivo {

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

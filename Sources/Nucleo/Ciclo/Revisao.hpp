#pragma once

#include "Nucleo/Registros/CardDoJira.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The review helpers the stages share: the markers of the machine's review comments and the
// readers of loose answer values. Pure; safe from any thread.
namespace zentrivo::Revisao {

// Written into every rejection comment; the number of a card's comments holding it is the
// card's rejection count.
inline constexpr std::string_view marcaReprovacao = "[ztv-revisao reprovada]";

// The text form of a loose value, trimmed of white space and line breaks at both ends: a JSON
// text as itself, any other value as its compact JSON (5, 2.5, true, [1,"a"]); the empty text
// when absent (nullptr). Never fails.
std::string texto(const nlohmann::json* valor) noexcept;

// A list value as one text per element (each in the plain form of `texto`, untrimmed, empty
// ones kept, in order); any other value, a single text included, and none give no texts.
std::vector<std::string> lista(const nlohmann::json* valor);

// The owned areas as the stage prompts show them: joined with ", " (empty without any).
std::string areas(const std::vector<std::string>& areasComDono);

// The tool that built a card, from its comments newest first: the first comment holding an
// executor marker decides (none when the marker names no tool); before it, a comment written
// before markers existed ("Desenvolvido pelo agente", "Tela montada pelo agente UX") means
// claude. None when no comment decides.
std::optional<Ferramenta> autor(const std::vector<Comentario>& comentarios);

// Whether a link may be shown to people as a card's design: the whole text is "https://" + a
// host + a path without blanks, and the host is figma.com or one of its subdomains (no user
// information, no port).
bool linkDoFigmaConfiavel(std::string_view link);

// The design link of a screen card: the first trusted Figma link in the comments written by
// the screen agent (newest first), then in the description; trailing ")", "." and "," dropped.
// The empty text when there is none.
std::string linkDoFigma(const CardCompleto& card);

}  // namespace zentrivo::Revisao

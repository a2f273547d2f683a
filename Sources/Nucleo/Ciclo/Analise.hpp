#pragma once

#include "Nucleo/Ciclo/RegrasDoCiclo.hpp"
#include "Nucleo/Registros/CardDoJira.hpp"
#include "Nucleo/Registros/Ferramenta.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// The pure rules the cycle's stages share around a card and its analysis. No state, no I/O, no
// clock: safe from any thread.
namespace zentrivo::Analise {

// The third consecutive failed analyst run parks the card.
inline constexpr std::int64_t maxFalhas = 3;
// The allowed "decisao" and "porte" of an analyst's answer (compared exactly).
inline constexpr std::array<std::string_view, 2> decisoes{"pronto", "falta_informacao"};
inline constexpr std::array<std::string_view, 3> portes{"pequeno", "medio", "grande"};
// The line that ends the comment of a card analysed as ready; approvals count only after it.
inline constexpr std::string_view pedido = "Aguardando autorização de um aprovador.";

// Two Jira status names name the same status (compared normalised; an empty name matches
// nothing).
bool igual(std::string_view a, std::string_view b);

// Whether the card belongs to the analysis queue: ("ignorado", "tipo <type>") for a type the
// cycle never takes, ("fora_da_fila", "área com dono: <area>") for an owned area,
// ("elegivel", "") in the queue status, else ("fora_da_fila", "status <status>").
std::pair<std::string, std::string> classificar(const CardDoJira& card, const RegrasDoCiclo& regras);

// A screen card: one of its labels is the screen label (normalised); never without that label.
bool eUX(const CardDoJira& card, const RegrasDoCiclo& regras);

// The card data an agent is given, an object: "chave", "titulo", "tipo" (null without one),
// "etiquetas", "componentes", "descricao" (first 20 000 characters) and "comentarios" (the last
// 20 of those without a reservation marker, each "autor", "criado", "texto" with its first
// 4 000 characters).
nlohmann::json dadosParaPrompt(const CardCompleto& card);

// The fingerprint of card data: 40 lower-case hex digits of the SHA-1 of its canonical JSON,
// leaving out comments whose text begins with "Ficha da execução".
std::string marca(const nlohmann::json& dados);

// An answer may be published: "decisao", "porte" and "executor_sugerido" are texts with
// allowed values (compared exactly).
bool valida(const nlohmann::json& resposta);

// The Jira comment that publishes an analysis. The answer's texts are neutralised so they
// cannot pose as the cycle's markers.
std::string comentario(const nlohmann::json& resposta, const std::string& maquina);

// The template with its placeholders filled from `variaveis`, in one pass over the template:
// a value is never searched for placeholders, so card text holding "{{NAME}}" stays as it is.
// Texts go in as they are, other values as indented JSON with sorted keys. Throws FalhaDoAgente
// "Prompt com variáveis não preenchidas: [\"A\", \"B\"]" when a placeholder of capital letters
// and "_" of the template has no variable.
std::string montarPrompt(const std::string& modelo, const nlohmann::json& variaveis);

}  // namespace zentrivo::Analise

namespace zentrivo {

// The marker naming the tool that developed a card or built a screen: "[ztv-executor=<tool>]".
std::string marcaDoExecutor(Ferramenta ferramenta);

}  // namespace zentrivo

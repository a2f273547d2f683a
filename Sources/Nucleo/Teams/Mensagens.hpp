#pragma once

#include "Nucleo/Registros/CardDoJira.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The HTML messages the machine posts to the Teams chats, and chat HTML back to plain text.
// Every outside text (card fields, agent answers, people's words) is trimmed, cut and only
// then HTML-escaped, so a cut never splits an entity. Pure; safe from any thread; never throws.
namespace zentrivo::Mensagens {

// Card state word -> the status line of card messages. A state not in it is shown as is.
const std::map<std::string, std::string, std::less<>>& status();

// The optional parts of a card message; absent or empty parts are left out.
struct PartesDoCartao {
    std::optional<std::string> feito{};
    std::optional<std::string> testes{};
    std::optional<std::string> pr{};
    std::optional<std::string> falta{};
    std::vector<std::string> responda{};  // reply instructions, in italics at the end
    std::optional<std::string> jira{};    // link addresses
    std::optional<std::string> figma{};
};

// A fact of a general notice: label and value; a fact without a value is left out.
using Fato = std::pair<std::string, std::optional<std::string>>;

std::string cartao(const CardDoJira& card, std::string_view estado, const PartesDoCartao& partes = {});
std::string pedidoPendencia(const CardDoJira& card, const std::vector<std::string>& perguntas,
                            const std::optional<std::string>& feito = std::nullopt,
                            const std::optional<std::string>& link = std::nullopt);
// `analise`: the analysis object ("resumo", "porte", "executor_sugerido", "arquivos_provaveis").
std::string pedidoAutorizacao(const CardDoJira& card, const nlohmann::json& analise,
                              const std::optional<std::string>& link = std::nullopt);

std::vector<std::string> respondaPendencia(std::string_view chave);
std::vector<std::string> respondaAutorizacao(std::string_view chave);
std::vector<std::string> respondaTela(std::string_view chave);

std::string mensagem(std::string_view titulo, const std::optional<std::string>& texto = std::nullopt,
                     const std::vector<Fato>& fatos = {}, const std::optional<std::string>& rodape = std::nullopt);

// The cut: trimmed; longer than `limite` characters -> the first limite-1 and "…".
std::string texto(const std::optional<std::string>& valor, std::size_t limite);

// Chat HTML to plain text: line-break, paragraph, division and list-item ends become line
// feeds, other tags go, character references are decoded once (after the tags are gone, so
// tags people typed survive as text), each line has its blanks collapsed, empty lines go; cut
// to 3000 characters.
std::string textoPuro(std::string_view html);

}  // namespace zentrivo::Mensagens

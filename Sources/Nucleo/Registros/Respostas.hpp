#pragma once

#include <optional>
#include <string>
#include <string_view>

// The rule that reads a person's chat reply to a card notice.
namespace zentrivo::Respostas {

// What a reply says: the first card key of the project in it (upper-case project key, "-", the
// digits as written) and the decision, "autorizar" or "devolver".
struct Leitura {
    std::optional<std::string> chave{};
    std::optional<std::string> decisao{};

    bool operator==(const Leitura&) const = default;
};

// The closing line of the Jira comment that hands a screen to people for validation.
inline constexpr std::string_view pedidoDaTela = "Aguardando a validação da tela por um aprovador ou validador de tela.";

// Reads a reply's plain text for project `projeto`. Case and accents are folded for the
// decision: a "?" anywhere gives no decision; a refusal word anywhere gives "devolver" (also
// without a key); "autorizar" only when the whole text is a card key and an approval word
// (trailing blanks, dots and exclamation marks allowed). Pure; never fails.
Leitura interpretar(std::string_view texto, std::string_view projeto) noexcept;

}  // namespace zentrivo::Respostas

#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace zentrivo

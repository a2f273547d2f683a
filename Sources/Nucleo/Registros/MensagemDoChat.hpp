#pragma once

#include "Nucleo/Base/Instante.hpp"

#include <optional>
#include <string>

namespace zentrivo {

// One chat reply, carried unchanged in the machine snapshot. Built as
// MensagemDoChat{id, em, nome, email, texto, chave, decisao, aprovador, validador}.
struct MensagemDoChat {
    std::optional<std::string> id{};       // the chat service's message id
    Instante em{};                        // when the message was created
    std::optional<std::string> nome{};     // sender's display name
    std::optional<std::string> email{};    // sender's e-mail, lower case
    std::string texto{};                   // plain text of the message
    std::optional<std::string> chave{};    // card key found in the text
    std::optional<std::string> decisao{};  // "autorizar" or "devolver"
    bool aprovador = false;                // the sender is one of the project's approvers
    bool validador = false;                // the sender is one of the project's validators

    bool operator==(const MensagemDoChat&) const = default;
};

}  // namespace zentrivo

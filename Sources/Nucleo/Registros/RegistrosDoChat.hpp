#pragma once

#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Registros/MensagemDoChat.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zentrivo {

// A chat reply that arrived while the machine was paused and waits for a person.
struct RespostaDaPausa {
    MensagemDoChat mensagem{};
    std::string situacao{};     // "pendente" or "confirmada"
    std::int64_t tentativas = 0;  // failed attempts to apply it

    bool operator==(const RespostaDaPausa&) const = default;
};

// The machine's reading position in the chat.
struct LeituraDoChat {
    Instante desde{};                                // messages created strictly after it are read next
    std::vector<std::string> ids{};                  // messages already handled, oldest first
    std::map<std::string, std::int64_t> tentativas{};  // failed attempts per message id ("" = no id)

    bool operator==(const LeituraDoChat&) const = default;
};

// One finished pause of the machine.
struct JanelaDePausa {
    Instante de{};
    Instante ate{};

    bool operator==(const JanelaDePausa&) const = default;
};

// The reply's card is held by another owner (or the reservation taken for it was lost): the
// reply is tried again later.
class CardOcupado : public Erro {
public:
    CardOcupado() : Erro("o card está reservado por outro dono") {}
};

// JSON forms: objects keyed by the field names; optional fields left out when absent; dates as
// whole-second UTC text ("2025-03-14T12:26:53Z"). Decoding accepts a missing or null optional
// field and throws Json::ErroDeJson when a required one is missing, a field has the wrong kind,
// or a date has another form (a fraction of a second included).
nlohmann::json paraJson(const MensagemDoChat& mensagem);
nlohmann::json paraJson(const RespostaDaPausa& resposta);
nlohmann::json paraJson(const LeituraDoChat& leitura);
nlohmann::json paraJson(const JanelaDePausa& janela);

MensagemDoChat mensagemDoChatDeJson(const nlohmann::json& json);
RespostaDaPausa respostaDaPausaDeJson(const nlohmann::json& json);
LeituraDoChat leituraDoChatDeJson(const nlohmann::json& json);
JanelaDePausa janelaDePausaDeJson(const nlohmann::json& json);

}  // namespace zentrivo

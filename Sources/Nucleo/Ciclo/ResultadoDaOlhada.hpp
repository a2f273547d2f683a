#pragma once

#include <string>

namespace zentrivo {

// The outcome of one look for work by an agent slot: the card it handled with the stage's
// outcome word, the message of a failure that ended the look, or nothing to do.
struct ResultadoDaOlhada {
    enum class Caso { card, erro, nada };

    Caso caso = Caso::nada;
    std::string chave{};      // card: the card's key
    std::string resultado{};  // card: the outcome word ("falhou", "aguardando_janela", ...)
    std::string mensagem{};   // erro: the failure's message

    static ResultadoDaOlhada card(std::string chave, std::string resultado) {
        return {.caso = Caso::card, .chave = std::move(chave), .resultado = std::move(resultado)};
    }
    static ResultadoDaOlhada erro(std::string mensagem) { return {.caso = Caso::erro, .mensagem = std::move(mensagem)}; }
    static ResultadoDaOlhada nada() { return {}; }

    // True only for a card whose outcome is neither "falhou" nor "aguardando_janela" (an empty
    // word counts as work): the slot may look again at once.
    bool trabalhou() const { return caso == Caso::card && resultado != "falhou" && resultado != "aguardando_janela"; }

    // The text form for the log: card("APP-1", "falhou"), erro("..."), nada; each text between
    // double quotes with '"', '\' and control characters escaped.
    std::string texto() const;

    bool operator==(const ResultadoDaOlhada&) const = default;
};

}  // namespace zentrivo

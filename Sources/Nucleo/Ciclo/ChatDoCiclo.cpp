/*
 * Adapts the Teams client to the chat interface of the cycle, reading replies from the "fila" chat
 * and handing each notice's kind on for Teams to route.
 */
#include "Nucleo/Ciclo/ChatDoCiclo.hpp"

#include "Nucleo/Teams/Teams.hpp"

namespace zentrivo {

namespace {

class ChatDoTeams final : public ChatDoCiclo {
public:
    // Both overrides use the pointer unchecked, so it must not be null.
    explicit ChatDoTeams(std::shared_ptr<Teams> teams) : teams_(std::move(teams)) {}

    std::vector<MensagemDoChat> ler(Instante desde) override { return teams_->lerMensagens(desde, "fila"); }
    void avisar(const std::string& tipo, const std::string& mensagem) noexcept override { teams_->publicar(tipo, mensagem); }

private:
    const std::shared_ptr<Teams> teams_;
};

}  // namespace

std::shared_ptr<ChatDoCiclo> ChatDoCiclo::doTeams(std::shared_ptr<Teams> teams) {
    return std::make_shared<ChatDoTeams>(std::move(teams));
}

}  // namespace zentrivo

#pragma once

#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Registros/MensagemDoChat.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zentrivo {

class Teams;

// The project's chat as the cycle uses it: the replies people write, and the notices the
// machine posts. Both may be called from any thread, also at once.
class ChatDoCiclo {
public:
    virtual ~ChatDoCiclo() = default;

    // The replies received since a time; may throw.
    virtual std::vector<MensagemDoChat> ler(Instante desde) = 0;
    // Posts a message to the chat chosen for a kind of notice; never fails.
    virtual void avisar(const std::string& tipo, const std::string& mensagem) noexcept = 0;

    // The project's Teams chats: replies from the "fila" chat, notices where Teams sends each kind.
    static std::shared_ptr<ChatDoCiclo> doTeams(std::shared_ptr<Teams> teams);
};

}  // namespace zentrivo

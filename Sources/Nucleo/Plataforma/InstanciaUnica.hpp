#pragma once

#include "Nucleo/Base/Relogio.hpp"
#include "Nucleo/Plataforma/Descritor.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <variant>

namespace zentrivo {

// One running application per data folder. The first launch holds an exclusive `flock` on
// "<data folder>/aplicativo.trava" (opened close-on-exec, so the agents and git it starts never
// keep it) and listens on a private local socket. A later launch finds the lock taken, asks the
// holder to show its window (the line "abrir", answered "ok") and ends without building a core.
class InstanciaUnica {
public:
    struct Ajustes {
        std::filesystem::path pastaDeDados = {};
        // A private folder of this user for the socket (Arquivos::pastaTemporaria()).
        std::filesystem::path pastaDoSocket = {};
        // Called on the listener's thread for every "abrir" request; the program hands it to
        // its main thread.
        std::function<void()> aoPedirJanela = {};
        // For waits of a later launch (a holder still starting up, its answer).
        std::shared_ptr<Relogio> relogio = nullptr;
        std::chrono::milliseconds esperaPeloDono{5000};
    };

    // A later launch: the holder answered "ok", or it did not within the wait.
    enum class Outra { avisada, semResposta };

    // Takes the lock and listens, or asks the holder. Throws std::filesystem::filesystem_error
    // when the lock file or the socket cannot be made.
    static std::variant<std::unique_ptr<InstanciaUnica>, Outra> iniciar(Ajustes ajustes);

    // The socket of a data folder: its name follows from the folder, so two data folders never
    // share one.
    static std::filesystem::path caminhoDoSocket(const std::filesystem::path& pastaDeDados,
                                                 const std::filesystem::path& pastaDoSocket);

    ~InstanciaUnica();
    InstanciaUnica(const InstanciaUnica&) = delete;
    InstanciaUnica& operator=(const InstanciaUnica&) = delete;

    // Stops listening, removes the socket and releases the lock. Idempotent.
    void encerrar();

private:
    InstanciaUnica(Descritor trava, Descritor escuta, std::filesystem::path socket, std::function<void()> aoPedir);
    void atender(std::stop_token parar);

    Descritor trava_;
    Descritor escuta_;
    Descritor acordar_;  // an eventfd that ends the listener's poll
    std::filesystem::path socket_;
    std::function<void()> aoPedir_;
    std::jthread fio_;
};

}  // namespace zentrivo

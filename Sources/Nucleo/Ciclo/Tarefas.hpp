#pragma once

#include "Nucleo/Base/Trabalhadores.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zentrivo {

// The named long-lived tasks of one owner (a cycle, the machine), one thread each, on a pool
// of its own. An entry exists exactly while its task runs; a name never has two tasks. Stop is
// asked only by `encerrar` (teardown). Safe from any thread, also from inside a task, which may
// even destroy the owner: a thread never waits for itself (see Trabalhadores).
class Tarefas {
public:
    using Corpo = std::function<void(std::stop_token parar)>;

    Tarefas();
    Tarefas(const Tarefas&) = delete;
    Tarefas& operator=(const Tarefas&) = delete;
    // `encerrar`.
    ~Tarefas();

    // Starts `corpo` under `nome` unless a task of that name runs or teardown began; the
    // lookup and the registration happen under one lock. The body's exceptions are caught and
    // logged; its entry is removed when it returns, then the body object is destroyed on the
    // task's thread.
    bool iniciarSeLivre(const std::string& nome, Corpo corpo);

    bool emCurso(const std::string& nome) const;
    std::vector<std::string> nomes() const;

    // Waits until no task runs, tasks started meanwhile included, or until `limite` passed
    // (none: no limit). True when none runs.
    bool aguardar(std::optional<std::chrono::milliseconds> limite = std::nullopt);

    // Teardown: asks every task to stop, starts no more, and waits for all of them but the
    // caller's own.
    void encerrar() noexcept;

private:
    struct Estado;
    const std::shared_ptr<Estado> estado_;
    Trabalhadores trabalhadores_;
};

}  // namespace zentrivo

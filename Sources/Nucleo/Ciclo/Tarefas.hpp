#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace zentrivo {

// The named long-lived tasks of one cycle, one thread each. An entry exists exactly while its
// task runs; a name never has two tasks. Stop is asked only by `encerrar` (teardown). Safe from
// any thread, also from inside a task (which is never joined by itself).
class Tarefas {
public:
    using Corpo = std::function<void(std::stop_token parar)>;

    Tarefas() = default;
    Tarefas(const Tarefas&) = delete;
    Tarefas& operator=(const Tarefas&) = delete;
    // `encerrar`, then lets go of a task thread that is the caller itself.
    ~Tarefas();

    // Starts `corpo` under `nome` unless a task of that name runs or teardown began; the
    // lookup and the registration happen under one lock. The body's exceptions are caught and
    // logged; its entry is removed when it returns. Joins the threads that finished meanwhile.
    bool iniciarSeLivre(const std::string& nome, Corpo corpo);

    bool emCurso(const std::string& nome) const;
    std::vector<std::string> nomes() const;

    // Waits until no task runs, tasks started meanwhile included, or until `limite` passed
    // (none: no limit); joins the finished threads. True when none runs.
    bool aguardar(std::optional<std::chrono::milliseconds> limite = std::nullopt);

    // Teardown: asks every task to stop, starts no more, and waits for all of them.
    void encerrar() noexcept;

private:
    void terminar(const std::string& nome) noexcept;
    void juntarTerminadas();

    mutable std::mutex mutex_;
    std::condition_variable mudou_;
    std::stop_source parada_;
    std::map<std::string, std::jthread> emCurso_;
    std::vector<std::jthread> terminadas_;
};

}  // namespace zentrivo

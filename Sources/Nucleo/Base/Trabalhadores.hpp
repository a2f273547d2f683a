#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace zentrivo {

// The one owner of worker threads: jobs taken in order from one queue by at most `maximo`
// threads, started as jobs arrive and kept until teardown. Stop is asked only by `encerrar`
// (also run by the destructor): it drops the queued jobs (or, for a pool made to empty its
// queue, lets them run too), asks the jobs to stop through their token and waits for every
// worker but the caller's own. A job may end the pool's owner,
// so the pool may be torn down from one of its own workers; a thread never waits for itself:
// that worker is let go and ends on its own when its job returns, touching nothing of the
// destroyed owner (the queue lives as long as its last worker). Safe from any thread.
class Trabalhadores {
public:
    using Trabalho = std::function<void(std::stop_token parar)>;
    static constexpr std::size_t semLimite = std::numeric_limits<std::size_t>::max();
    // What teardown does with the jobs still queued.
    enum class Fila { largar, esvaziar };

    // `nome` names the pool in the log line of a job that threw (jobs should not). A `maximo`
    // of 0 counts as 1.
    Trabalhadores(std::size_t maximo, std::string nome, Fila aoEncerrar = Fila::largar);
    Trabalhadores(const Trabalhadores&) = delete;
    Trabalhadores& operator=(const Trabalhadores&) = delete;
    ~Trabalhadores();

    // Queues `trabalho` unless teardown began (false then, and `trabalho` is dropped here).
    bool por(Trabalho trabalho);

    // Teardown; idempotent. A job dropped from the queue is destroyed on the calling thread.
    void encerrar() noexcept;

    // Threads started so far and not yet let go by teardown.
    std::size_t fios() const;

private:
    struct Estado;
    const std::shared_ptr<Estado> estado_;
    mutable std::mutex fiosMutex_;  // guards fios_; taken before the queue's lock
    std::vector<std::jthread> fios_;
};

}  // namespace zentrivo

#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zentrivo {

// A mutual-exclusion lock served in arrival order (a ticket lock): a thread that comes back for
// the lock right after releasing it queues behind those already waiting, so none of them starves
// behind a worker that takes it over and over. Usable with std::lock_guard and std::unique_lock.
// Waiting is like std::mutex's: no deadline; hold it only for bounded work.
class TravaJusta {
public:
    void lock() {
        std::unique_lock trava(mutex_);
        const std::uint64_t minha = proxima_++;
        vez_.wait(trava, [&] { return atendida_ == minha; });
    }

    bool try_lock() {
        std::lock_guard trava(mutex_);
        if (atendida_ != proxima_) return false;
        ++proxima_;
        return true;
    }

    // The threads holding or waiting for the lock, as of now (for tests and diagnostics).
    std::uint64_t naFila() {
        std::lock_guard trava(mutex_);
        return proxima_ - atendida_;
    }

    void unlock() {
        {
            std::lock_guard trava(mutex_);
            ++atendida_;
        }
        vez_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable vez_;
    std::uint64_t proxima_ = 0;   // the next ticket handed out
    std::uint64_t atendida_ = 0;  // the ticket that holds the lock, or may take it
};

}  // namespace zentrivo

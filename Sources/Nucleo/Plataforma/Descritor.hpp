#pragma once

#include <unistd.h>

namespace zentrivo {

// Owns one file descriptor and closes it when it goes (errors of that close are ignored: call
// `fechar` or `soltar` first where the close result matters).
class Descritor {
public:
    Descritor() = default;
    explicit Descritor(int fd) noexcept : fd_(fd) {}
    ~Descritor() { fechar(); }
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    Descritor(Descritor&& outro) noexcept : fd_(outro.soltar()) {}
    Descritor& operator=(Descritor&& outro) noexcept {
        if (this != &outro) trocar(outro.soltar());
        return *this;
    }

    int fd() const noexcept { return fd_; }
    bool aberto() const noexcept { return fd_ >= 0; }
    void trocar(int fd) noexcept {
        fechar();
        fd_ = fd;
    }
    void fechar() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Gives up ownership without closing.
    int soltar() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

}  // namespace zentrivo

#include "Apoio/ClienteTcp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zentrivo::teste {

namespace {

struct Ponta {
    sockaddr_storage endereco{};
    socklen_t tamanho = 0;
    int familia = AF_INET;
};

Ponta ponta(const std::string& texto, std::uint16_t porta) {
    Ponta p;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&p.endereco);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&p.endereco);
    if (::inet_pton(AF_INET, texto.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(porta);
        p.tamanho = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, texto.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(porta);
        p.tamanho = sizeof(sockaddr_in6);
        p.familia = AF_INET6;
    } else {
        throw std::runtime_error("endereço inválido: " + texto);
    }
    return p;
}

}  // namespace

ClienteTcp::ClienteTcp(const std::string& endereco, std::uint16_t porta, const std::string& origem) {
    const Ponta destino = ponta(endereco, porta);
    fd_ = ::socket(destino.familia, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    if (!origem.empty()) {
        const Ponta daqui = ponta(origem, 0);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&daqui.endereco), daqui.tamanho) != 0) {
            const int e = errno;
            ::close(fd_);
            throw std::runtime_error(std::string("bind: ") + std::strerror(e));
        }
    }
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&destino.endereco), destino.tamanho) != 0) {
        const int e = errno;
        ::close(fd_);
        throw std::runtime_error(std::string("connect: ") + std::strerror(e));
    }
}

ClienteTcp::~ClienteTcp() { fechar(); }

void ClienteTcp::fechar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ClienteTcp::enviar(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void ClienteTcp::terminarEnvio() { ::shutdown(fd_, SHUT_WR); }

ClienteTcp::Leitura ClienteTcp::lerAteFechar(std::chrono::milliseconds prazo) {
    Leitura l;
    const auto fim = std::chrono::steady_clock::now() + prazo;
    char buffer[8192];
    for (;;) {
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
        if (resta.count() <= 0) return l;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(resta.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return l;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            l.bytes.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        l.fechou = true;
        l.reiniciada = n < 0;
        return l;
    }
}

bool ClienteTcp::algoChega(std::chrono::milliseconds prazo) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(prazo.count())) > 0;
}

}  // namespace zentrivo::teste

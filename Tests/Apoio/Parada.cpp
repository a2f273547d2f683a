#include "Apoio/Parada.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace zentrivo::teste {

AvisoDoFilho::AvisoDoFilho(std::filesystem::path caminho) : caminho_(std::move(caminho)) {
    if (::mkfifo(caminho_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo falhou");
    // Non-blocking, so that opening does not wait for the writer; the poll below waits.
    fd_ = ::open(caminho_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("fifo não abriu");
}

AvisoDoFilho::~AvisoDoFilho() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<pid_t> AvisoDoFilho::esperar(std::chrono::milliseconds prazo) {
    const auto limite = std::chrono::steady_clock::now() + prazo;
    std::string lido;
    for (;;) {
        const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        if (falta.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(falta.count())) < 0 && errno != EINTR) return std::nullopt;
        char buffer[64];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) lido.append(buffer, static_cast<std::size_t>(n));
        if (lido.find('\n') != std::string::npos) break;
    }
    std::istringstream linha(lido);
    long pid = 0, grupo = 0;
    linha >> pid >> grupo;
    if (grupo <= 0) return std::nullopt;
    return static_cast<pid_t>(grupo);
}

ResultadoDaParada pararQuandoAvisar(AvisoDoFilho& aviso, const std::function<void(std::stop_token)>& chamada,
                                    std::chrono::milliseconds prazo) {
    ResultadoDaParada r;
    std::stop_source parada;
    std::promise<void> terminou;
    auto futuro = terminou.get_future();
    std::jthread fio([&] {
        try {
            chamada(parada.get_token());
        } catch (...) {
            r.erro = std::current_exception();
        }
        terminou.set_value();
    });
    r.grupo = aviso.esperar(std::chrono::seconds(20));
    parada.request_stop();
    r.aTempo = futuro.wait_for(prazo) == std::future_status::ready;
    fio.join();  // the calls under test carry time limits of their own
    return r;
}

namespace {

// Whether any process of the group is still running (state other than zombie or dead).
bool algumVivo(pid_t grupo) {
    for (const auto& p : processos()) {
        if (p.grupo == grupo && p.estado != 'Z' && p.estado != 'X') return true;
    }
    return false;
}

}  // namespace

std::vector<ProcessoNoSistema> processos() {
    std::vector<ProcessoNoSistema> lista;
    std::error_code erro;
    for (const auto& entrada : std::filesystem::directory_iterator("/proc", erro)) {
        const auto nome = entrada.path().filename().string();
        if (nome.empty() || nome.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream arquivo(entrada.path() / "stat");
        std::string stat;
        if (!std::getline(arquivo, stat)) continue;
        // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
        const auto abre = stat.find('(');
        const auto fecha = stat.rfind(')');
        if (abre == std::string::npos || fecha == std::string::npos || fecha < abre) continue;
        ProcessoNoSistema p;
        p.pid = static_cast<pid_t>(std::stol(nome));
        p.nome = stat.substr(abre + 1, fecha - abre - 1);
        std::istringstream resto(stat.substr(fecha + 1));
        long pai = 0, grupo = 0;
        resto >> p.estado >> pai >> grupo;
        p.pai = static_cast<pid_t>(pai);
        p.grupo = static_cast<pid_t>(grupo);
        lista.push_back(std::move(p));
    }
    return lista;
}

bool grupoTerminou(pid_t grupo, std::chrono::milliseconds prazo) {
    // SIGKILL is delivered asynchronously: look again (yielding) until the deadline.
    const auto limite = std::chrono::steady_clock::now() + prazo;
    while (algumVivo(grupo)) {
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace zentrivo::teste

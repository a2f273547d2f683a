#include "Apoio/Filho.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zentrivo::teste {

SaidaDoFilho rodarFilho(const std::vector<std::string>& argv, const std::map<std::string, std::string>& ambiente,
                        const std::string& entrada, const std::optional<std::string>& pasta) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe2");

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, in[0], 0);
    posix_spawn_file_actions_adddup2(&acoes, out[1], 1);
    posix_spawn_file_actions_adddup2(&acoes, err[1], 2);
    if (pasta) posix_spawn_file_actions_addchdir_np(&acoes, pasta->c_str());

    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envTexto;
    for (auto& [k, v] : ambiente) envTexto.push_back(k + "=" + v);
    std::vector<char*> env;
    for (auto& e : envTexto) env.push_back(e.data());
    env.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &acoes, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&acoes);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("posix_spawn falhou");
    }

    SaidaDoFilho r;
    std::size_t escrito = 0;
    int fdIn = in[1];
    if (entrada.empty()) {
        close(fdIn);
        fdIn = -1;
    } else {
        fcntl(fdIn, F_SETFL, O_NONBLOCK);
    }
    bool abertos[2] = {true, true};
    char buf[65536];
    while (abertos[0] || abertos[1]) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {fdIn, POLLOUT, 0}};
        if (!abertos[0]) fds[0].fd = -1;
        if (!abertos[1]) fds[1].fd = -1;
        if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents) {
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) (i == 0 ? r.saida : r.erro).append(buf, static_cast<std::size_t>(n));
                else abertos[i] = false;
            }
        }
        if (fdIn >= 0 && fds[2].revents) {
            ssize_t n = write(fdIn, entrada.data() + escrito, entrada.size() - escrito);
            if (n > 0) escrito += static_cast<std::size_t>(n);
            if (n < 0 || escrito == entrada.size()) {
                close(fdIn);
                fdIn = -1;
            }
        }
    }
    if (fdIn >= 0) close(fdIn);
    close(out[0]);
    close(err[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace zentrivo::teste

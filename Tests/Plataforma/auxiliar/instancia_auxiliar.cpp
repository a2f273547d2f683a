// A program that starts like the application does as far as the single instance goes.
//   instancia_auxiliar <data folder> <socket folder> <notice fifo> [filho]
// The first instance writes "<pid> <pid>" (or "<pid> <child pid>" with "filho", after starting
// a child in a session of its own that inherits every descriptor it can) to the FIFO, then
// prints "abrir" for every request until killed. A later one exits 0 when the holder answered,
// 3 otherwise.
#include "Nucleo/Plataforma/InstanciaUnica.hpp"
#include "Nucleo/Plataforma/RelogioDoSistema.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    using zentrivo::InstanciaUnica;
    auto r = InstanciaUnica::iniciar({.pastaDeDados = argv[1],
                                      .pastaDoSocket = argv[2],
                                      .aoPedirJanela =
                                          [] {
                                              std::fputs("abrir\n", stdout);
                                              std::fflush(stdout);
                                          },
                                      .relogio = std::make_shared<zentrivo::RelogioDoSistema>()});
    if (auto* outra = std::get_if<InstanciaUnica::Outra>(&r)) return *outra == InstanciaUnica::Outra::avisada ? 0 : 3;
    pid_t aviso = ::getpid();
    if (argc > 4 && std::string(argv[4]) == "filho") {
        posix_spawnattr_t atributos;
        posix_spawnattr_init(&atributos);
        posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSID);
        char sono[] = "sleep";
        char tempo[] = "60";
        char* args[] = {sono, tempo, nullptr};
        // Standard streams to /dev/null (the test reads ours to the end); every other descriptor
        // this process has without close-on-exec goes to the child.
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&acoes, fd, "/dev/null", O_RDWR, 0);
        if (posix_spawn(&aviso, "/bin/sleep", &acoes, &atributos, args, environ) != 0) return 2;
        posix_spawn_file_actions_destroy(&acoes);
        posix_spawnattr_destroy(&atributos);
    }
    const std::string linha = std::to_string(::getpid()) + " " + std::to_string(aviso) + "\n";
    const int fifo = ::open(argv[3], O_WRONLY | O_CLOEXEC);
    if (fifo < 0 || ::write(fifo, linha.data(), linha.size()) != static_cast<ssize_t>(linha.size())) return 2;
    ::close(fifo);
    for (;;) ::pause();
}

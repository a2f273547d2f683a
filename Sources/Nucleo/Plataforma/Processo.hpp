#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Nucleo/Plataforma/ErroDoProcesso.hpp"

namespace zentrivo {

// The one way the core starts child processes (agent tools, git, installers).
//
// Every child gets exactly the environment it is given, a reset signal mask and default
// dispositions for every signal (the program ignores SIGPIPE; that must not reach children),
// and only descriptors 0-2. Calls are independent and may run on many threads at once; each
// blocks its caller until the child has ended and its output has been collected.
namespace Processo {

struct Pedido {
    // Started as given: no search path, no shell. argv[0] is this path.
    std::filesystem::path programa{};
    // argv[1...], passed as they are.
    std::vector<std::string> argumentos{};
    // Working folder; empty keeps the caller's. A missing folder is a start failure.
    std::filesystem::path pasta{};
    // The complete environment: nothing of the caller's own is added.
    std::map<std::string, std::string> ambiente{};
    // Standard input: these bytes, then end of file (an empty text gives a pipe closed at once);
    // absent: /dev/null. Written while the outputs are read, so no size can stall the run, and a
    // child that does not read its input only makes the write stop.
    std::optional<std::string> entrada{};
    // true: standard output and error are captured whole into `Fim`; false: the child writes
    // to the caller's own standard output and error.
    bool capturar = true;
    // Time limit counted from the start on the steady clock; absent: none. At the limit the
    // child (and its group with `novoGrupo`) gets SIGKILL when it is still running or any
    // captured output is still open.
    std::optional<std::chrono::nanoseconds> tempo{};
    // The child leads a new process group (pgid = pid) and the kill goes to the whole group,
    // so the processes it starts die with it (unless they left the group).
    bool novoGrupo = false;
    // After a kill, the outputs are read for at most this long, then closed: a process that
    // escaped the kill and still holds a pipe cannot keep the caller waiting.
    std::chrono::nanoseconds dreno = std::chrono::seconds(5);
    // A stop ends the run like the time limit: the child (and its group) is killed, the
    // outputs drained as above. Stopped before the start, nothing is started.
    std::stop_token parar{};
};

struct Fim {
    // Killed at the limit while it had not ended: the child still ran, or its standard output
    // was still held open (by a process it started). A kill made only because standard error
    // was still held after the child had ended leaves this false and keeps the child's status.
    bool parou = false;
    // Killed because `parar` was stopped, in the same sense as `parou`; a stop before the
    // start also sets it (nothing ran).
    bool interrompido = false;
    // Exit code, or the number of the signal that ended the child (`porSinal`).
    int codigo = 0;
    bool porSinal = false;
    // Raw bytes as written (not decoded); empty when not captured.
    std::string saida{};
    std::string erro{};

    // The termination status as callers report it: nothing when killed at the limit or by a stop.
    std::optional<std::int32_t> status() const {
        if (parou || interrompido) return std::nullopt;
        return codigo;
    }
};

// Runs one child to its end. Throws ErroDoProcesso only when the child cannot be started
// (also for an argument or environment entry that cannot be passed: a NUL byte, or a name
// that is empty or holds "="); every outcome of a started child is a normal result.
Fim rodar(const Pedido& pedido);

// Starts a child that outlives the caller: a session of its own, standard input from
// /dev/null, the caller's standard output and error, the same clean signal state and
// descriptors as `rodar`. Returns its pid without waiting; the caller never reaps it (the
// program starting it is about to end). Throws ErroDoProcesso when it cannot be started.
pid_t soltar(const Pedido& pedido);

}  // namespace Processo
}  // namespace zentrivo

#pragma once

#include <sys/types.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zentrivo::teste {

// A FIFO the scripted test program writes "PID PGID" to with its "avisar" command: lets a test
// act (request a stop) once the child has got that far, without sleeping.
class AvisoDoFilho {
public:
    explicit AvisoDoFilho(std::filesystem::path caminho);
    ~AvisoDoFilho();
    AvisoDoFilho(const AvisoDoFilho&) = delete;
    AvisoDoFilho& operator=(const AvisoDoFilho&) = delete;

    const std::filesystem::path& caminho() const noexcept { return caminho_; }
    // The child's process group once it wrote, or nothing when it did not within `prazo`.
    std::optional<pid_t> esperar(std::chrono::milliseconds prazo);

private:
    std::filesystem::path caminho_;
    int fd_ = -1;
};

struct ResultadoDaParada {
    std::optional<pid_t> grupo;     // the child's group, from its notice
    bool aTempo = false;            // the call returned within the deadline after the stop
    std::exception_ptr erro;        // what the call threw, if anything
};

// Runs `chamada` on a thread of its own, requests the stop once the child wrote to `aviso`,
// and waits at most `prazo` for the call to return.
ResultadoDaParada pararQuandoAvisar(AvisoDoFilho& aviso, const std::function<void(std::stop_token)>& chamada,
                                    std::chrono::milliseconds prazo = std::chrono::seconds(1));

// The sentence of `erro` when it is an E; nothing for no error or another type.
template <typename E>
std::optional<std::string> fraseDe(const std::exception_ptr& erro) {
    if (!erro) return std::nullopt;
    try {
        std::rethrow_exception(erro);
    } catch (const E& e) {
        return e.description();
    } catch (...) {
    }
    return std::nullopt;
}

// One process as /proc/<pid>/stat shows it.
struct ProcessoNoSistema {
    pid_t pid = 0;
    std::string nome;  // the command name, without its parentheses
    char estado = 0;   // 'R', 'S', 'Z' (zombie), 'X' (dead)...
    pid_t pai = 0;
    pid_t grupo = 0;
};

// Every process of the system that could be read.
std::vector<ProcessoNoSistema> processos();

// True once no process of group `grupo` is running (zombies count as gone), within `prazo`.
bool grupoTerminou(pid_t grupo, std::chrono::milliseconds prazo);

}  // namespace zentrivo::teste

#include "Nucleo/Ciclo/Tarefas.hpp"

#include "Nucleo/Base/Registro.hpp"

#include <exception>

namespace zentrivo {

namespace {

void registrarFalha(const std::string& nome, const char* texto) noexcept {
    try {
        static const Logger logger = Registro::logger("ciclo");
        logger.erro("tarefa {} terminou com falha: {}", nome, Privado{texto});
    } catch (...) {
    }
}

}  // namespace

Tarefas::~Tarefas() { encerrar(); }

bool Tarefas::iniciarSeLivre(const std::string& nome, Corpo corpo) {
    juntarTerminadas();
    std::lock_guard trava(mutex_);
    if (parada_.stop_requested() || emCurso_.contains(nome)) return false;
    // The body object (and what it holds) is destroyed after `terminar`, on the task's thread.
    emCurso_.emplace(nome, std::jthread([this, nome, corpo = std::move(corpo), parar = parada_.get_token()] {
                         try {
                             corpo(parar);
                         } catch (const std::exception& erro) {
                             registrarFalha(nome, erro.what());
                         } catch (...) {
                             registrarFalha(nome, "falha desconhecida");
                         }
                         terminar(nome);
                     }));
    return true;
}

bool Tarefas::emCurso(const std::string& nome) const {
    std::lock_guard trava(mutex_);
    return emCurso_.contains(nome);
}

std::vector<std::string> Tarefas::nomes() const {
    std::lock_guard trava(mutex_);
    std::vector<std::string> r;
    for (const auto& [nome, _] : emCurso_) r.push_back(nome);
    return r;
}

bool Tarefas::aguardar(std::optional<std::chrono::milliseconds> limite) {
    bool vazio = false;
    {
        std::unique_lock trava(mutex_);
        const auto pronto = [&] { return emCurso_.empty(); };
        if (limite) {
            vazio = mudou_.wait_for(trava, *limite, pronto);
        } else {
            mudou_.wait(trava, pronto);
            vazio = true;
        }
    }
    juntarTerminadas();
    return vazio;
}

void Tarefas::encerrar() noexcept {
    try {
        parada_.request_stop();
        const auto eu = std::this_thread::get_id();
        std::vector<std::jthread> prontas;
        {
            std::unique_lock trava(mutex_);
            mudou_.wait(trava, [&] {
                return emCurso_.empty() || (emCurso_.size() == 1 && emCurso_.begin()->second.get_id() == eu);
            });
            prontas = std::move(terminadas_);
            terminadas_.clear();
        }
        for (auto& tarefa : prontas) {
            // A task may end its cycle's life itself; it cannot wait for its own thread.
            if (tarefa.get_id() == eu) {
                tarefa.detach();
            } else if (tarefa.joinable()) {
                tarefa.join();
            }
        }
    } catch (...) {
    }
}

void Tarefas::terminar(const std::string& nome) noexcept {
    std::lock_guard trava(mutex_);
    if (auto it = emCurso_.find(nome); it != emCurso_.end()) {
        terminadas_.push_back(std::move(it->second));
        emCurso_.erase(it);
    }
    mudou_.notify_all();
}

void Tarefas::juntarTerminadas() {
    const auto eu = std::this_thread::get_id();
    std::vector<std::jthread> prontas;
    {
        std::lock_guard trava(mutex_);
        for (auto it = terminadas_.begin(); it != terminadas_.end();) {
            if (it->get_id() == eu) {
                ++it;
            } else {
                prontas.push_back(std::move(*it));
                it = terminadas_.erase(it);
            }
        }
    }
    for (auto& tarefa : prontas) {
        if (tarefa.joinable()) tarefa.join();
    }
}

}  // namespace zentrivo

#include "Nucleo/Ciclo/Tarefas.hpp"

#include "Nucleo/Base/Registro.hpp"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>

namespace zentrivo {

namespace {

void registrarFalha(const std::string& nome, const char* texto) noexcept {
    Registro::canal<"ciclo">().erro("tarefa {} terminou com falha: {}", nome, Privado{texto});
}

}  // namespace

// Shared with the running tasks: a task may outlive its owner by the end of its own body.
struct Tarefas::Estado {
    std::mutex mutex;
    std::condition_variable mudou;
    bool encerrada = false;
    std::map<std::string, bool> emCurso;  // name -> its body began

    void terminar(const std::string& nome) {
        std::lock_guard trava(mutex);
        emCurso.erase(nome);
        mudou.notify_all();
    }
};

Tarefas::Tarefas()
    : estado_(std::make_shared<Estado>()), trabalhadores_(Trabalhadores::semLimite, "tarefas", Trabalhadores::Fila::esvaziar) {}

Tarefas::~Tarefas() { encerrar(); }

bool Tarefas::iniciarSeLivre(const std::string& nome, Corpo corpo) {
    {
        std::lock_guard trava(estado_->mutex);
        if (estado_->encerrada || estado_->emCurso.contains(nome)) return false;
        estado_->emCurso.emplace(nome, false);
    }
    const bool posta = trabalhadores_.por([estado = estado_, nome, corpo = std::move(corpo)](std::stop_token parar) {
        {
            std::lock_guard trava(estado->mutex);
            estado->emCurso[nome] = true;
        }
        try {
            corpo(parar);
        } catch (const std::exception& erro) {
            registrarFalha(nome, erro.what());
        } catch (...) {
            registrarFalha(nome, "falha desconhecida");
        }
        estado->terminar(nome);
    });
    if (!posta) estado_->terminar(nome);
    return posta;
}

bool Tarefas::emCurso(const std::string& nome) const {
    std::lock_guard trava(estado_->mutex);
    return estado_->emCurso.contains(nome);
}

std::vector<std::string> Tarefas::nomes() const {
    std::lock_guard trava(estado_->mutex);
    std::vector<std::string> r;
    for (const auto& [nome, _] : estado_->emCurso) r.push_back(nome);
    return r;
}

bool Tarefas::aguardar(std::optional<std::chrono::milliseconds> limite) {
    std::unique_lock trava(estado_->mutex);
    const auto pronto = [&] { return estado_->emCurso.empty(); };
    if (limite) return estado_->mudou.wait_for(trava, *limite, pronto);
    estado_->mudou.wait(trava, pronto);
    return true;
}

void Tarefas::encerrar() noexcept {
    {
        std::lock_guard trava(estado_->mutex);
        estado_->encerrada = true;
    }
    trabalhadores_.encerrar();
    // Bodies the pool dropped before they began never run: their entries go. What still runs
    // is the caller's own task.
    std::lock_guard trava(estado_->mutex);
    std::erase_if(estado_->emCurso, [](const auto& par) { return !par.second; });
    estado_->mudou.notify_all();
}

}  // namespace zentrivo

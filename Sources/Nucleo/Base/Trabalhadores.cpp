#include "Nucleo/Base/Trabalhadores.hpp"

#include "Nucleo/Base/Registro.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <utility>

namespace zentrivo {

struct Trabalhadores::Estado {
    std::string nome;
    std::size_t maximo = 1;
    std::mutex mutex;
    std::condition_variable_any chegou;
    std::deque<Trabalho> itens;
    std::size_t livres = 0;  // workers waiting for a job
    bool encerrada = false;
    Fila aoEncerrar = Fila::largar;
    std::stop_source parada;

    // Runs jobs until teardown. Holds the queue itself: the pool may be gone meanwhile.
    static void trabalhar(const std::shared_ptr<Estado>& fila) {
        const std::stop_token parar = fila->parada.get_token();
        for (;;) {
            Trabalho trabalho;
            {
                std::unique_lock trava(fila->mutex);
                ++fila->livres;
                fila->chegou.wait(trava, [&] { return !fila->itens.empty() || fila->encerrada; });
                --fila->livres;
                if (fila->itens.empty()) return;
                trabalho = std::move(fila->itens.front());
                fila->itens.pop_front();
            }
            try {
                trabalho(parar);
            } catch (const std::exception& e) {
                Registro::canal<"trabalhadores">().erro("trabalho de {} terminou com falha: {}", fila->nome, Privado{e.what()});
            } catch (...) {
                Registro::canal<"trabalhadores">().erro("trabalho de {} terminou com falha", fila->nome);
            }
            // `trabalho` (and what it holds) goes here, on this thread, before the next wait.
        }
    }
};

Trabalhadores::Trabalhadores(std::size_t maximo, std::string nome, Fila aoEncerrar) : estado_(std::make_shared<Estado>()) {
    estado_->nome = std::move(nome);
    estado_->maximo = maximo == 0 ? 1 : maximo;
    estado_->aoEncerrar = aoEncerrar;
}

Trabalhadores::~Trabalhadores() { encerrar(); }

bool Trabalhadores::por(Trabalho trabalho) {
    // A refused job is destroyed after both locks are let go (the parameter outlives them):
    // it may hold what owns this pool.
    std::lock_guard fios(fiosMutex_);
    bool novo = false;
    {
        std::lock_guard trava(estado_->mutex);
        if (estado_->encerrada) return false;
        estado_->itens.push_back(std::move(trabalho));
        novo = estado_->itens.size() > estado_->livres && fios_.size() < estado_->maximo;
    }
    if (novo) fios_.emplace_back([fila = estado_] { Estado::trabalhar(fila); });
    estado_->chegou.notify_one();
    return true;
}

void Trabalhadores::encerrar() noexcept {
    std::vector<std::jthread> fios;
    std::deque<Trabalho> largados;
    {
        std::lock_guard fiosTrava(fiosMutex_);
        {
            std::lock_guard trava(estado_->mutex);
            estado_->encerrada = true;
            if (estado_->aoEncerrar == Fila::largar) largados.swap(estado_->itens);
        }
        fios.swap(fios_);
    }
    estado_->parada.request_stop();
    estado_->chegou.notify_all();
    largados.clear();
    const auto eu = std::this_thread::get_id();
    for (auto& fio : fios) {
        if (fio.get_id() == eu) {
            fio.detach();
        } else if (fio.joinable()) {
            fio.join();
        }
    }
}

std::size_t Trabalhadores::fios() const {
    std::lock_guard trava(fiosMutex_);
    return fios_.size();
}

}  // namespace zentrivo

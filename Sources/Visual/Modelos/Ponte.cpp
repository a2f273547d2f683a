#include "Visual/Modelos/Ponte.hpp"

#include "Nucleo/Base/Registro.hpp"

#include <QMetaObject>

namespace zentrivo::visual {

namespace {

const Logger& log() { return Registro::canal<"ponte">(); }

}  // namespace

// --- PoolDeTrabalho ---

PoolDeTrabalho::PoolDeTrabalho(std::size_t fios) {
    if (fios == 0) fios = 1;
    fios_.reserve(fios);
    for (std::size_t i = 0; i < fios; ++i) fios_.emplace_back([this](std::stop_token fim) { rodar(fim); });
}

PoolDeTrabalho::~PoolDeTrabalho() {
    encerrar(std::chrono::milliseconds(0));
    // Joins every thread; the work still running was asked to stop.
    for (auto& fio : fios_) fio.request_stop();
    fios_.clear();
}

void PoolDeTrabalho::executar(std::function<void(std::stop_token)> trabalho) {
    {
        std::lock_guard trava(mutex_);
        if (encerrado_) return;
        fila_.push_back(std::move(trabalho));
    }
    mudou_.notify_one();
}

bool PoolDeTrabalho::encerrar(std::chrono::milliseconds limite) {
    std::deque<std::function<void(std::stop_token)>> descartados;
    std::unique_lock trava(mutex_);
    encerrado_ = true;
    descartados.swap(fila_);
    parada_.request_stop();
    mudou_.notify_all();
    bool parou = mudou_.wait_for(trava, limite, [this] { return ativos_ == 0; });
    trava.unlock();
    return parou;  // the dropped work is destroyed here, outside the lock
}

void PoolDeTrabalho::rodar(std::stop_token fim) {
    for (;;) {
        std::function<void(std::stop_token)> trabalho;
        {
            std::unique_lock trava(mutex_);
            if (!mudou_.wait(trava, fim, [this] { return !fila_.empty() || encerrado_; })) return;
            if (fila_.empty()) {
                if (encerrado_) return;
                continue;
            }
            trabalho = std::move(fila_.front());
            fila_.pop_front();
            ++ativos_;
        }
        try {
            trabalho(parada_.get_token());
        } catch (...) {
            log().erro("trabalho em segundo plano falhou: {}", textoDaFalha(std::current_exception()));
        }
        trabalho = nullptr;  // its captures go before the count drops
        {
            std::lock_guard trava(mutex_);
            --ativos_;
        }
        mudou_.notify_all();
    }
}

// --- Ponte ---

Ponte::Ponte(std::unique_ptr<Executor> executor, QObject* pai)
    : QObject(pai), caixa_(std::make_shared<Caixa>()), executor_(std::move(executor)) {
    caixa_->ponte = this;
}

Ponte::~Ponte() {
    if (!encerrar()) log().erro("trabalhos em segundo plano ainda rodam ao encerrar; esperando por eles");
    {
        std::lock_guard trava(caixa_->mutex);
        caixa_->ponte = nullptr;
    }
    executor_.reset();  // joins
}

bool Ponte::encerrar(std::chrono::milliseconds limite) { return executor_->encerrar(limite); }

void Ponte::postar(const std::shared_ptr<Caixa>& caixa, std::function<void()> acao) {
    std::lock_guard trava(caixa->mutex);
    // Posted under the lock, so the bridge cannot be destroyed meanwhile; a bridge already
    // gone drops the action.
    if (!caixa->ponte) return;
    QMetaObject::invokeMethod(
        caixa->ponte,
        [caixa, acao = std::move(acao)] {
            // Taking the lock the poster held orders its writes before this run in a way
            // ThreadSanitizer sees (Qt's own queue locks are invisible to it).
            { std::lock_guard ordem(caixa->mutex); }
            acao();
        },
        Qt::QueuedConnection);
}

}  // namespace zentrivo::visual

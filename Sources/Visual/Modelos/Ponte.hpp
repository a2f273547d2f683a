#pragma once

#include "Nucleo/Base/Falha.hpp"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zentrivo::visual {

// What a background call gives back: its value, or the sentence of the error it threw.
template <typename T> class Resultado {
public:
    static Resultado valor(T v) { return Resultado(std::in_place_index<0>, std::move(v)); }
    static Resultado erro(std::string frase) { return Resultado(std::in_place_index<1>, std::move(frase)); }

    bool ok() const { return conteudo_.index() == 0; }
    T& operator*() { return std::get<0>(conteudo_); }
    const T& operator*() const { return std::get<0>(conteudo_); }
    T* operator->() { return &std::get<0>(conteudo_); }
    // The error's sentence; only when !ok().
    const std::string& erro() const { return std::get<1>(conteudo_); }

private:
    template <std::size_t I, typename V> Resultado(std::in_place_index_t<I> i, V&& v) : conteudo_(i, std::forward<V>(v)) {}
    std::variant<T, std::string> conteudo_;
};

// The value of a call that gives none.
struct Nada {
    bool operator==(const Nada&) const = default;
};

// Runs work away from the GUI thread. Each work receives a stop token that is requested when
// the executor is ended.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void executar(std::function<void(std::stop_token)> trabalho) = 0;
    // Stops taking work, drops what has not started, asks what runs to stop and waits for it
    // at most `limite`; true when nothing runs any more. Idempotent.
    virtual bool encerrar(std::chrono::milliseconds limite) = 0;
};

// A small pool of threads of its own (never Qt's global pool, which others share). Its threads
// are joined by its destructor, never detached.
class PoolDeTrabalho final : public Executor {
public:
    explicit PoolDeTrabalho(std::size_t fios = 4);
    ~PoolDeTrabalho() override;
    PoolDeTrabalho(const PoolDeTrabalho&) = delete;
    PoolDeTrabalho& operator=(const PoolDeTrabalho&) = delete;

    void executar(std::function<void(std::stop_token)> trabalho) override;
    bool encerrar(std::chrono::milliseconds limite) override;

private:
    void rodar(std::stop_token fim);

    std::mutex mutex_;
    std::condition_variable_any mudou_;
    std::deque<std::function<void(std::stop_token)>> fila_;
    std::size_t ativos_ = 0;
    bool encerrado_ = false;
    std::stop_source parada_;
    std::vector<std::jthread> fios_;
};

// The bridge from the GUI thread to the core: a call runs on the executor's workers and its
// continuation comes back to the GUI thread, and runs only while its context object lives.
// Nothing thrown by the call crosses into Qt's event loop: the continuation receives the value
// or the error's sentence.
//
// Lives on the GUI thread and must outlive everything that posts through it; its destructor
// ends the executor (bounded wait) and then joins it, so no worker outlives it.
class Ponte : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds esperaAoEncerrar{5000};

    explicit Ponte(std::unique_ptr<Executor> executor, QObject* pai = nullptr);
    ~Ponte() override;

    // GUI thread only. `trabalho` (callable with a std::stop_token, or without arguments) runs
    // on a worker; `aoTerminar(Resultado<T>)` then runs on the GUI thread, unless `contexto`
    // was destroyed meanwhile.
    template <typename Trabalho, typename AoTerminar>
    void emSegundoPlano(QObject* contexto, Trabalho trabalho, AoTerminar aoTerminar);

    // GUI thread only: a function any thread may call to run `acao` on the GUI thread, which
    // does nothing once `contexto` or the bridge is gone. For callbacks the core makes on its
    // own threads.
    template <typename... Args>
    std::function<void(Args...)> postador(QObject* contexto, std::type_identity_t<std::function<void(Args...)>> acao);

    // Ends the executor: see Executor::encerrar. Later calls run nothing.
    bool encerrar(std::chrono::milliseconds limite = esperaAoEncerrar);

private:
    // Outlives the bridge in the workers' hands: posting after the bridge is gone does nothing.
    struct Caixa {
        std::mutex mutex;
        Ponte* ponte = nullptr;
    };
    static void postar(const std::shared_ptr<Caixa>& caixa, std::function<void()> acao);

    std::shared_ptr<Caixa> caixa_;
    std::unique_ptr<Executor> executor_;
};

template <typename Trabalho, typename AoTerminar>
void Ponte::emSegundoPlano(QObject* contexto, Trabalho trabalho, AoTerminar aoTerminar) {
    constexpr bool comParada = std::is_invocable_v<Trabalho&, std::stop_token>;
    using Bruto = std::conditional_t<comParada, std::invoke_result<Trabalho&, std::stop_token>, std::invoke_result<Trabalho&>>;
    using T0 = typename Bruto::type;
    using T = std::conditional_t<std::is_void_v<T0>, Nada, T0>;
    auto alvo = std::make_shared<QPointer<QObject>>(contexto);
    executor_->executar([caixa = caixa_, alvo, trabalho = std::move(trabalho),
                         aoTerminar = std::move(aoTerminar)](std::stop_token parar) mutable {
        auto resultado = std::make_shared<Resultado<T>>(Resultado<T>::erro(std::string()));
        try {
            if constexpr (std::is_void_v<T0>) {
                if constexpr (comParada) trabalho(parar);
                else trabalho();
                *resultado = Resultado<T>::valor(Nada{});
            } else {
                if constexpr (comParada) *resultado = Resultado<T>::valor(trabalho(parar));
                else *resultado = Resultado<T>::valor(trabalho());
            }
        } catch (...) {
            *resultado = Resultado<T>::erro(textoDaFalha(std::current_exception()));
        }
        postar(caixa, [alvo, resultado, aoTerminar = std::move(aoTerminar)]() mutable {
            if (*alvo) aoTerminar(std::move(*resultado));
        });
    });
}

template <typename... Args>
std::function<void(Args...)> Ponte::postador(QObject* contexto, std::type_identity_t<std::function<void(Args...)>> acao) {
    auto alvo = std::make_shared<QPointer<QObject>>(contexto);
    auto compartilhada = std::make_shared<std::function<void(Args...)>>(std::move(acao));
    return [caixa = caixa_, alvo, compartilhada](Args... args) {
        postar(caixa, [alvo, compartilhada, valores = std::make_tuple(std::move(args)...)]() mutable {
            if (*alvo) std::apply(*compartilhada, std::move(valores));
        });
    };
}

}  // namespace zentrivo::visual

#pragma once

#include "Nucleo/Atualizacao/Atualizador.hpp"
#include "Nucleo/Base/Instante.hpp"
#include "Nucleo/Base/Relogio.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrivo {

// A one-shot timer of the delegate's thread (the program gives a Qt timer).
class Temporizador {
public:
    virtual ~Temporizador() = default;
    // Runs `aoDisparar` once, on the delegate's thread, after `espera`; replaces an armed one.
    virtual void armar(std::chrono::milliseconds espera, std::function<void()> aoDisparar) = 0;
    virtual void cancelar() = 0;
};

// The update waiting to be installed: its display version and the time it is due.
struct Pendente {
    std::string versao;
    Instante quando;

    bool operator==(const Pendente&) const = default;
};

// The schedule of application updates. An update the updater made ready is installed at once
// when critical; otherwise after a notice of 600 s, postponed by another 600 s while agents
// run, by a day on request ("Adiar um dia"), or installed at once from the panel ("Instalar
// agora") or on the Portal's "atualizar".
//
// Everything runs on one thread, the delegate's (the program's main thread): the calls, the
// timer and the busy check's answer. Not safe to call from other threads.
//
// Timers do not count while the computer sleeps, so the timer is armed in steps of at most
// `passoMaximo` and the wall clock is compared with the due time at each step.
class Delegado {
public:
    // Asks whether agents are running; the answer comes later, through `responder`, on the
    // delegate's thread (the program runs the question on a worker). Meanwhile other calls may
    // change what is pending: an answer about an update no longer pending is ignored.
    using Ocupada = std::function<void(std::function<void(bool ocupada)> responder)>;

    static constexpr std::chrono::seconds passoMaximo{60};
    static constexpr std::chrono::seconds esperaMinima{1};

    // `atualizador` is null when updates are off. Without a busy check the answer is false.
    Delegado(std::shared_ptr<Relogio> relogio, std::unique_ptr<Temporizador> agenda, std::shared_ptr<Atualizador> atualizador,
             Ocupada ocupada = {});
    ~Delegado();
    Delegado(const Delegado&) = delete;
    Delegado& operator=(const Delegado&) = delete;

    // The start-up replaces the busy check with the one bound to the machine.
    void definirOcupada(Ocupada ocupada);
    // Called after every change of `pendente()` (the label and the panel redraw).
    void aoMudarPendente(std::function<void()> observador);

    const std::optional<Pendente>& pendente() const noexcept { return pendente_; }
    bool temAtualizador() const noexcept { return atualizador_ != nullptr; }

    // The updater made an update ready: keeps `instalar` (replacing an earlier one); critical:
    // installs now; otherwise due at now + 600 s. Answers true: the delegate takes charge.
    bool vaiInstalarAoSair(const ItemDeAtualizacao& item, std::function<void()> instalar);
    // Cancels the timer, clears what is pending and runs the kept install action, if any (it
    // stays kept).
    void instalarAgora();
    // With an update pending: due one day from now, same version. Otherwise nothing.
    void adiar();
    // With an update pending: installs it now, without asking the busy check. Otherwise, with
    // an updater, asks it for a background check. Otherwise nothing.
    void atualizar();

private:
    void agendar(std::string versao, Instante quando);
    void armar();
    void passo();
    void venceu();
    void mudou();

    std::shared_ptr<Relogio> relogio_;
    std::unique_ptr<Temporizador> agenda_;
    std::shared_ptr<Atualizador> atualizador_;
    Ocupada ocupada_;
    std::function<void()> observador_;
    std::optional<Pendente> pendente_;
    std::function<void()> instalar_;
    // Late answers and timer callbacks check it, so none reaches a delegate that is gone.
    std::shared_ptr<Delegado*> vivo_;
};

}  // namespace zentrivo

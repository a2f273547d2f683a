/*
 * Decides when a prepared update gets installed. Each new due time goes through agendar(), which
 * arms the timer; the timer's steps lead to venceu(), which asks whether agents are busy and then
 * either schedules again or installs. Timer callbacks and answers hold `vivo_` weakly and find the
 * delegate through it.
 */
#include "Nucleo/Atualizacao/Delegado.hpp"

#include "Nucleo/Atualizacao/Atualizacao.hpp"

#include <algorithm>

namespace zentrivo {

Delegado::Delegado(std::shared_ptr<Relogio> relogio, std::unique_ptr<Temporizador> agenda,
                   std::shared_ptr<Atualizador> atualizador, Ocupada ocupada)
    : relogio_(std::move(relogio)),
      agenda_(std::move(agenda)),
      atualizador_(std::move(atualizador)),
      ocupada_(std::move(ocupada)),
      vivo_(std::make_shared<Delegado*>(this)) {}

Delegado::~Delegado() {
    // Dropped first, so a callback that still fires finds nothing to lock.
    vivo_.reset();
    if (agenda_) agenda_->cancelar();
}

void Delegado::definirOcupada(Ocupada ocupada) { ocupada_ = std::move(ocupada); }

void Delegado::aoMudarPendente(std::function<void()> observador) { observador_ = std::move(observador); }

void Delegado::mudou() {
    if (observador_) observador_();
}

bool Delegado::vaiInstalarAoSair(const ItemDeAtualizacao& item, std::function<void()> instalar) {
    // Stored before the branch, because instalarAgora() runs it for a critical item.
    instalar_ = std::move(instalar);
    if (item.critico) {
        instalarAgora();
    } else {
        agendar(item.versaoDeExibicao, Atualizacao::instalacao(relogio_->agora()));
    }
    return true;
}

void Delegado::agendar(std::string versao, Instante quando) {
    pendente_ = Pendente{std::move(versao), quando};
    agenda_->cancelar();
    armar();
    mudou();
}

void Delegado::armar() {
    const auto restante = std::chrono::duration_cast<std::chrono::milliseconds>(pendente_->quando - relogio_->agora());
    // With 600 s left the timer waits 60 s; with 0.2 s left, or a due time already past, it waits
    // 1 s.
    const auto espera = std::clamp<std::chrono::milliseconds>(restante, esperaMinima, passoMaximo);
    std::weak_ptr<Delegado*> fraco = vivo_;
    agenda_->armar(espera, [fraco] {
        if (const auto eu = fraco.lock()) (*eu)->passo();
    });
}

// One step of the timer: due by the wall clock, or armed again for what is left.
void Delegado::passo() {
    if (!pendente_) return;
    if (relogio_->agora() < pendente_->quando) {
        armar();
        return;
    }
    venceu();
}

void Delegado::venceu() {
    if (!pendente_) return;
    // A copy of version and due time, since `pendente_` may change before the answer. Postponing
    // the same version changes the time, so the comparison below notices that too.
    const Pendente alvo = *pendente_;
    std::weak_ptr<Delegado*> fraco = vivo_;
    auto responder = [fraco, alvo](bool ocupada) {
        const auto vivo = fraco.lock();
        if (!vivo) return;
        Delegado& eu = **vivo;
        // Installed or postponed while the question was out: that decision wins.
        if (eu.pendente_ != alvo) return;
        if (ocupada) {
            eu.agendar(alvo.versao, Atualizacao::instalacao(eu.relogio_->agora()));
        } else {
            eu.instalarAgora();
        }
    };
    if (ocupada_) {
        ocupada_(std::move(responder));
    } else {
        responder(false);
    }
}

void Delegado::instalarAgora() {
    agenda_->cancelar();
    const bool havia = pendente_.has_value();
    // Cleared before the action runs, so the observer sees nothing pending and a late answer no
    // longer matches.
    pendente_.reset();
    if (havia) mudou();
    if (instalar_) instalar_();
}

void Delegado::adiar() {
    if (!pendente_) return;
    agendar(pendente_->versao, Atualizacao::adiada(relogio_->agora()));
}

void Delegado::atualizar() {
    if (pendente_) {
        instalarAgora();
    } else if (atualizador_) {
        atualizador_->verificarEmSegundoPlano();
    }
}

}  // namespace zentrivo

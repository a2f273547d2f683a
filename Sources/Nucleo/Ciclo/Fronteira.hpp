#pragma once

#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace zentrivo {

struct ServicosDoCiclo;

// The cycle's error boundaries, one per kind, so that a method reads as its story. Events go
// through the context's recorder.
namespace Fronteira {

using Campos = std::map<std::string, std::string>;

// Records an event; a recorder that throws loses it. Never throws.
void registrar(const ServicosDoCiclo& servicos, const std::string& evento, const Campos& campos) noexcept;

// The text of a failure: an Erro's sentence, another exception's what(), else "falha
// desconhecida". Never throws.
std::string texto(std::exception_ptr falha) noexcept;

// Records the failure being handled (call only from a catch) as the event "erro" of an
// operation that never fails: {onde, mensagem: what()}; a throw that is no std::exception is
// not recorded.
void registrarFalha(const ServicosDoCiclo& servicos, std::string_view onde) noexcept;

// Records the failure being handled (call only from a catch) as the event "erro" of a stage's
// work and gives its text for people: AgenteDoCiclo::comDica of an exception, "falha
// desconhecida" of anything else.
std::string registrarFalhaDaEtapa(const ServicosDoCiclo& servicos, std::string_view onde) noexcept;

// The boundary of an operation that never fails: runs `corpo` and gives what it gives; a
// failure is recorded (registrarFalha) and `seFalhar` given instead.
template <typename Corpo, typename Valor>
Valor nuncaFalha(const ServicosDoCiclo& servicos, std::string_view onde, Corpo&& corpo, Valor seFalhar) noexcept {
    try {
        return std::forward<Corpo>(corpo)();
    } catch (...) {
        registrarFalha(servicos, onde);
    }
    return seFalhar;
}

template <typename Corpo> void nuncaFalha(const ServicosDoCiclo& servicos, std::string_view onde, Corpo&& corpo) noexcept {
    try {
        std::forward<Corpo>(corpo)();
    } catch (...) {
        registrarFalha(servicos, onde);
    }
}

// The boundary of a stage's work: runs `corpo` and gives what it gives; a failure is recorded
// (registrarFalhaDaEtapa) and `seFalhar(texto)` given instead.
template <typename Corpo, typename SeFalhar> auto daEtapa(const ServicosDoCiclo& servicos, std::string_view onde, Corpo&& corpo,
                                                          SeFalhar&& seFalhar) noexcept -> decltype(corpo()) {
    try {
        return std::forward<Corpo>(corpo)();
    } catch (...) {
        return std::forward<SeFalhar>(seFalhar)(registrarFalhaDaEtapa(servicos, onde));
    }
}

// A step whose failure changes nothing for the caller (a marker that expires on its own, a
// comment after the card moved): runs it and drops what it throws. True when it went through.
template <typename Passo> bool semFalhar(Passo&& passo) noexcept {
    try {
        std::forward<Passo>(passo)();
        return true;
    } catch (...) {
        return false;
    }
}

// What `corpo` gives, or `seFalhar` when it throws (a value that counts as absent when it
// cannot be read).
template <typename Corpo, typename Valor> Valor ou(Valor seFalhar, Corpo&& corpo) noexcept {
    try {
        return std::forward<Corpo>(corpo)();
    } catch (...) {
        return seFalhar;
    }
}

// Runs `corpo`; when it throws, runs `desfazer` (which must not throw) and passes the failure on.
template <typename Corpo, typename Desfazer> decltype(auto) desfazendoSeFalhar(Corpo&& corpo, Desfazer&& desfazer) {
    try {
        return std::forward<Corpo>(corpo)();
    } catch (...) {
        std::forward<Desfazer>(desfazer)();
        throw;
    }
}

}  // namespace Fronteira

}  // namespace zentrivo

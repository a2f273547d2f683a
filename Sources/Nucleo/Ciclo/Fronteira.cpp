/*
 * Turns exceptions into events and texts without letting one escape. The two failure recorders
 * rethrow the exception being handled to learn its type, take a text from it and hand it to
 * `registrar`, which drops whatever the recorder callback throws.
 */
#include "Nucleo/Ciclo/Fronteira.hpp"

#include "Nucleo/Base/Erro.hpp"
#include "Nucleo/Base/Falha.hpp"
#include "Nucleo/Ciclo/AgenteDoCiclo.hpp"
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"

#include <utility>

namespace zentrivo::Fronteira {

void registrar(const ServicosDoCiclo& servicos, const std::string& evento, const Campos& campos) noexcept {
    try {
        if (servicos.registrar) servicos.registrar(evento, campos);
    } catch (...) {
    }
}

std::string texto(std::exception_ptr falha) noexcept { return textoDaFalha(std::move(falha)); }

void registrarFalha(const ServicosDoCiclo& servicos, std::string_view onde) noexcept {
    try {
        // Outside a catch, `current_exception()` is null, and rethrowing a null pointer is
        // undefined behaviour.
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception& erro) {
        registrar(servicos, "erro", {{"onde", std::string(onde)}, {"mensagem", erro.what()}});
    } catch (...) {
    }
}

std::string registrarFalhaDaEtapa(const ServicosDoCiclo& servicos, std::string_view onde) noexcept {
    std::string mensagem = "falha desconhecida";
    try {
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception& erro) {
        mensagem = AgenteDoCiclo::comDica(erro);
    } catch (...) {
    }
    // Stands after the try so that a throw of another type is recorded too, with the default text.
    registrar(servicos, "erro", {{"onde", std::string(onde)}, {"mensagem", mensagem}});
    return mensagem;
}

}  // namespace zentrivo::Fronteira

/*
 * Forwards the window's calls to the machine and its session, holding nothing but the three
 * pointers given at construction. The session and the cycle are asked for again on each call that
 * needs them. Nothing is caught here, so whatever the machine throws reaches the caller.
 */
#include "Visual/Modelos/NucleoDoApp.hpp"

#include "Nucleo/Base/Fuso.hpp"
#include "Nucleo/Maquina/Maquina.hpp"
#include "Nucleo/Portal/Navegador.hpp"
#include "Nucleo/Portal/ProjetoPortal.hpp"

namespace zentrivo::visual {

NucleoDaMaquina::NucleoDaMaquina(std::shared_ptr<Maquina> maquina, std::shared_ptr<Navegador> navegador,
                                 std::shared_ptr<Relogio> relogio)
    : maquina_(std::move(maquina)), navegador_(std::move(navegador)), relogio_(std::move(relogio)) {}

const std::string& NucleoDaMaquina::nome() const { return maquina_->nome(); }

bool NucleoDaMaquina::retomarSessao(std::stop_token parar) { return maquina_->sessao()->retomar(std::move(parar)); }

bool NucleoDaMaquina::conectada() { return maquina_->sessao()->conectada(); }

std::optional<std::string> NucleoDaMaquina::pessoa() { return maquina_->sessao()->nome(); }

ResultadoDaEntrada NucleoDaMaquina::entrar(std::stop_token parar) {
    // The opener is dereferenced below, so without one the sign-in ends as cancelled before the
    // session is asked.
    if (!navegador_) return ResultadoDaEntrada::cancelada();
    return maquina_->sessao()->entrar(*navegador_, std::move(parar));
}

void NucleoDaMaquina::sair(std::stop_token parar) { maquina_->sessao()->sair(std::move(parar)); }

bool NucleoDaMaquina::temProjeto() { return ProjetoPortal::projetoAtual(maquina_->pasta()).has_value(); }

void NucleoDaMaquina::entrarNaMaquina() { maquina_->entrar(); }

void NucleoDaMaquina::preparar() { maquina_->preparar(); }

void NucleoDaMaquina::tique() { maquina_->tique(); }

std::int64_t NucleoDaMaquina::intervaloMin() { return maquina_->intervaloMin(); }

LeituraDaMaquina NucleoDaMaquina::ler() {
    // One fetch serves both the test and the snapshot, which is taken in the local time zone. The
    // other field stays empty in either case.
    if (auto ciclo = maquina_->ciclo()) return {.retrato = ciclo->retrato(Fuso::local()), .motivo = std::nullopt};
    return {.retrato = std::nullopt, .motivo = maquina_->motivo()};
}

std::vector<ItemDaVerificacao> NucleoDaMaquina::verificacao() { return maquina_->verificacao(); }

void NucleoDaMaquina::agir(const AcaoNoCiclo& acao) {
    // Without a cycle even a reply decision is dropped, though it goes to the machine's state and
    // not to the cycle.
    auto ciclo = maquina_->ciclo();
    if (!ciclo) return;
    const std::string autor(AcaoNoCiclo::autor);
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            // The branch is picked at compile time. The last else serves DecidirResposta, so a new
            // alternative without `id` and `confirmar` would not compile.
            if constexpr (std::is_same_v<A, AcaoNoCiclo::Pausar>) ciclo->pausar(autor, "");
            else if constexpr (std::is_same_v<A, AcaoNoCiclo::Retomar>) ciclo->retomar(autor);
            else if constexpr (std::is_same_v<A, AcaoNoCiclo::DefinirAgentes>) ciclo->definirAgentes(a.agentes, autor);
            else maquina_->estado()->decidirResposta(a.id, a.confirmar);
        },
        acao.valor);
}

}  // namespace zentrivo::visual

/*
 * Supplies what the agent slots need to know of the project's Jira statuses. `fila` picks the
 * status for a stage and gets the project's statuses through `StatusDaPassada::ler`, which lets
 * one caller ask Jira while the others wait on a shared future. `novaPassada` drops that future,
 * so the next reader asks again.
 */
#include "Nucleo/Ciclo/ContextoDoCiclo.hpp"

#include "Nucleo/Base/Texto.hpp"
#include "Nucleo/Ciclo/ErroDoCiclo.hpp"

#include <exception>

namespace zentrivo {

std::set<std::string> StatusDaPassada::ler(OperacoesDoJira& jira) {
    std::optional<std::promise<std::set<std::string>>> leitura;  // this call asks Jira
    std::shared_future<std::set<std::string>> lidos;
    std::uint64_t minha = 0;
    {
        std::lock_guard trava(mutex_);
        if (!lidos_.valid()) {
            leitura.emplace();
            lidos_ = leitura->get_future().share();
            minha = ++leitura_;
        }
        // Each reader keeps its own copy of the future, so a reset of `lidos_` does not disturb
        // those already waiting.
        lidos = lidos_;
    }
    if (leitura) {
        try {
            std::set<std::string> normalizados;
            for (const std::string& nome : jira.statusDoProjeto()) normalizados.insert(Texto::normalizadoParaComparar(nome));
            leitura->set_value(std::move(normalizados));
        } catch (...) {
            leitura->set_exception(std::current_exception());
            std::lock_guard trava(mutex_);
            // A read that fails late must not discard the newer read of a later pass.
            if (leitura_ == minha) lidos_ = {};
        }
    }
    return lidos.get();
}

void StatusDaPassada::novaPassada() {
    std::lock_guard trava(mutex_);
    lidos_ = {};
    ++leitura_;
}

std::optional<std::string> ContextoDoCiclo::link(std::string_view chave) const {
    if (regras.site.empty()) return std::nullopt;
    std::string_view site = regras.site;
    if (site.ends_with('/')) site.remove_suffix(1);
    return std::string(site) + "/browse/" + std::string(chave);
}

std::string ContextoDoCiclo::fila(std::string_view preferida, std::string_view ou) const {
    // Read before any stage is looked up, so a Jira failure surfaces even when only the fallback
    // would be used.
    const std::set<std::string> doProjeto = statusDaPassada->ler(*jira);
    if (const auto it = regras.status.find(std::string(preferida)); it != regras.status.end()) {
        // A name that normalises to nothing matches nothing.
        const std::string normal = Texto::normalizadoParaComparar(it->second);
        if (!normal.empty() && doProjeto.contains(normal)) return it->second;
    }
    if (const auto it = regras.status.find(std::string(ou)); it != regras.status.end()) return it->second;
    throw ErroDoCiclo::semStatus(ou);
}

}  // namespace zentrivo

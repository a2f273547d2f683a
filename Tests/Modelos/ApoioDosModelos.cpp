#include "ApoioDosModelos.hpp"

#include "Nucleo/Base/Erro.hpp"

#include <QCoreApplication>

namespace zentrivo::visual::teste {

// Takes the mutex itself, so callers log before they lock; a std::mutex must not be locked twice
// by one thread.
void NucleoFalso::anotar(std::string chamada) {
    std::lock_guard trava(mutex);
    chamadas_.push_back(std::move(chamada));
}

bool NucleoFalso::retomarSessao(std::stop_token) {
    anotar("retomarSessao");
    std::lock_guard trava(mutex);
    return sessao;
}

bool NucleoFalso::conectada() {
    anotar("conectada");
    std::lock_guard trava(mutex);
    return sessao;
}

// Leaves no log entry, like `intervaloMin`, so the call lists the tests compare do not show it.
std::optional<std::string> NucleoFalso::pessoa() {
    std::lock_guard trava(mutex);
    return nomeDaPessoa;
}

ResultadoDaEntrada NucleoFalso::entrar(std::stop_token parar) {
    anotar("entrar");
    // Checked after logging: a cancelled sign-in still appears as `entrar`.
    if (parar.stop_requested()) return ResultadoDaEntrada::cancelada();
    std::function<ResultadoDaEntrada()> f;
    {
        // Copied out so that `f` runs with the mutex free, whether it returns or throws.
        std::lock_guard trava(mutex);
        f = entrada;
    }
    return f();
}

void NucleoFalso::sair(std::stop_token) {
    anotar("sair");
    throw Erro("o Portal não respondeu.");  // a sign-out signs out locally whatever happens
}

bool NucleoFalso::temProjeto() {
    anotar("temProjeto");
    std::lock_guard trava(mutex);
    return projeto;
}

void NucleoFalso::entrarNaMaquina() {
    anotar("entrarNaMaquina");
    throw Erro("o Portal recusou a máquina.");  // dropped by the opening step
}

void NucleoFalso::preparar() { anotar("preparar"); }

void NucleoFalso::tique() {
    anotar("tique");
    std::lock_guard trava(mutex);
    ++tiques_;
}

std::int64_t NucleoFalso::intervaloMin() { return 5; }

LeituraDaMaquina NucleoFalso::ler() {
    anotar("ler");
    std::lock_guard trava(mutex);
    return leitura;
}

std::vector<ItemDaVerificacao> NucleoFalso::verificacao() {
    anotar("verificacao");
    std::lock_guard trava(mutex);
    return itens;
}

void NucleoFalso::agir(const AcaoNoCiclo& acao) {
    anotar("agir");
    std::lock_guard trava(mutex);
    acoes_.push_back(acao);
}

std::vector<std::string> NucleoFalso::chamadas() const {
    std::lock_guard trava(mutex);
    return chamadas_;
}

std::vector<AcaoNoCiclo> NucleoFalso::acoes() const {
    std::lock_guard trava(mutex);
    return acoes_;
}

int NucleoFalso::tiques() const {
    std::lock_guard trava(mutex);
    return tiques_;
}

}  // namespace zentrivo::visual::teste

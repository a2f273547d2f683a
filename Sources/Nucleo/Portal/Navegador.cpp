#include "Nucleo/Portal/Navegador.hpp"

#include "Nucleo/Base/Registro.hpp"
#include "Nucleo/Base/Trabalhadores.hpp"
#include "Nucleo/Plataforma/Processo.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <stop_token>
#include <utility>

namespace zentrivo {
namespace {

const Logger& log() { return Registro::canal<"sessao">(); }

// Runs xdg-open off the caller's thread; the last owner waits for the runs under way.
class Abridor {
public:
    Abridor(NavegadorDoSistema::Ambiente ambiente, std::filesystem::path programa)
        : ambiente_(std::move(ambiente)), programa_(std::move(programa)) {}

    void abrir(const std::string& endereco) {
        if (::access(programa_.c_str(), X_OK) != 0) {
            const int numero = errno;
            throw ErroDoProcesso(std::strerror(numero), numero);
        }
        Processo::Pedido pedido{
            .programa = programa_,
            .argumentos = {endereco},
            .ambiente = ambiente_,
            .capturar = false,
            // Without its own group a kill at the limit reaches xdg-open only, never the
            // browser it started.
            .tempo = std::chrono::seconds(60),
        };
        // Not stopped at teardown: the run ends within its own time limit.
        trabalhadores_.por([pedido = std::move(pedido)](std::stop_token) {
            try {
                const auto fim = Processo::rodar(pedido);
                if (fim.status() != 0) log().aviso("o navegador não abriu: xdg-open terminou com {}", fim.codigo);
            } catch (const std::exception& e) {
                log().aviso("o navegador não abriu: {}", e.what());
            } catch (...) {
                log().aviso("o navegador não abriu");
            }
        });
    }

private:
    NavegadorDoSistema::Ambiente ambiente_;
    std::filesystem::path programa_;
    // A few at once; more wait their turn.
    Trabalhadores trabalhadores_{2, "navegador", Trabalhadores::Fila::esvaziar};
};

}  // namespace

NavegadorDoSistema::NavegadorDoSistema(Abrir abrir, Voltar voltar) : abrir_(std::move(abrir)), voltar_(std::move(voltar)) {}

void NavegadorDoSistema::abrir(const std::string& endereco, std::function<void()> aoCancelar) {
    {
        std::lock_guard trava(mutex_);
        aoCancelar_ = std::move(aoCancelar);
    }
    if (abrir_) abrir_(endereco);
}

void NavegadorDoSistema::fechar() {
    {
        std::lock_guard trava(mutex_);
        aoCancelar_ = nullptr;
    }
    if (voltar_) voltar_();
}

void NavegadorDoSistema::cancelar() {
    std::function<void()> callback;
    {
        std::lock_guard trava(mutex_);
        callback = std::exchange(aoCancelar_, nullptr);
    }
    if (callback) callback();
}

NavegadorDoSistema::Abrir NavegadorDoSistema::xdgOpen(Ambiente ambiente, std::filesystem::path programa) {
    auto abridor = std::make_shared<Abridor>(std::move(ambiente), std::move(programa));
    return [abridor](const std::string& endereco) { abridor->abrir(endereco); };
}

}  // namespace zentrivo

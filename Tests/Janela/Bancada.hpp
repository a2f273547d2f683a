#pragma once

#include "ApoioDosModelos.hpp"

#include "Visual/Modelos/EstadoDaAtualizacao.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrivo::visual::teste {

// A window model on the fake core, its work held until released.
class Bancada {
public:
    explicit Bancada(bool comNucleo = true);
    ~Bancada();

    // The opening step run to its end; the beat's first reading delivered.
    void abrir(bool conectada, bool projeto = true, LeituraDaMaquina leitura = {},
               std::optional<std::string> pessoa = std::nullopt);
    // Releases every held work and delivers its result.
    void soltar();
    // Changes the fake's answers while the beat may be reading them.
    template <typename F> void ajustar(F f) {
        std::lock_guard trava(nucleo->mutex);
        f(*nucleo);
    }

    std::shared_ptr<NucleoFalso> nucleo = std::make_shared<NucleoFalso>();
    ExecutorEmEspera* executor = nullptr;
    std::unique_ptr<Ponte> ponte;
    std::vector<AssistenteFalso*> assistentes;
    std::unique_ptr<ModeloDoApp> modelo;
};

// An update schedule the test sets by hand; records the calls.
class AtualizacaoFalsa final : public EstadoDaAtualizacao {
    Q_OBJECT

public:
    bool temAtualizador() const override { return atualizador; }
    std::optional<Pendente> pendente() const override { return pendente_; }
    void instalarAgora() override { chamadas.push_back("instalarAgora"); }
    void adiar() override { chamadas.push_back("adiar"); }
    void atualizar() override { chamadas.push_back("atualizar"); }

    void definirPendente(std::optional<Pendente> p) {
        pendente_ = std::move(p);
        emit mudou();
    }

    bool atualizador = true;
    std::vector<std::string> chamadas;

private:
    std::optional<Pendente> pendente_;
};

}  // namespace zentrivo::visual::teste

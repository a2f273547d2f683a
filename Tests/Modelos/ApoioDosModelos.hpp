#pragma once

#include "Apoio/RelogioParado.hpp"
#include "Modelos/ExecutorEmEspera.hpp"
#include "Visual/Modelos/ModeloDoApp.hpp"
#include "Visual/Modelos/NucleoDoApp.hpp"
#include "Visual/Modelos/Ponte.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace zentrivo::visual::teste {

// A core whose answers the test sets and whose calls it reads back, in order. Thread-safe:
// the beat calls it from its own thread.
class NucleoFalso final : public NucleoDoApp {
public:
    const std::string& nome() const override { return nome_; }
    bool temNavegador() const override { return navegador; }
    std::shared_ptr<Relogio> relogio() const override { return relogio_; }

    bool retomarSessao(std::stop_token parar) override;
    bool conectada() override;
    std::optional<std::string> pessoa() override;
    ResultadoDaEntrada entrar(std::stop_token parar) override;
    void sair(std::stop_token parar) override;
    bool temProjeto() override;
    void entrarNaMaquina() override;
    void preparar() override;
    void tique() override;
    std::int64_t intervaloMin() override;
    LeituraDaMaquina ler() override;
    std::vector<ItemDaVerificacao> verificacao() override;
    void agir(const AcaoNoCiclo& acao) override;

    std::vector<std::string> chamadas() const;
    std::vector<AcaoNoCiclo> acoes() const;
    int tiques() const;

    // Set before the calls they answer (under `mutex`).
    mutable std::mutex mutex;
    bool navegador = true;
    bool sessao = false;
    std::optional<std::string> nomeDaPessoa;
    // The sign-in's answer; a stop requested first gives `cancelada`.
    std::function<ResultadoDaEntrada()> entrada = [] { return ResultadoDaEntrada::cancelada(); };
    bool projeto = false;
    LeituraDaMaquina leitura;
    std::vector<ItemDaVerificacao> itens;
    std::shared_ptr<zentrivo::teste::RelogioParado> relogio_ = std::make_shared<zentrivo::teste::RelogioParado>();

private:
    void anotar(std::string chamada);
    std::string nome_ = "mac-a";
    std::vector<std::string> chamadas_;
    std::vector<AcaoNoCiclo> acoes_;
    int tiques_ = 0;
};

// An assistant that records how it was started.
class AssistenteFalso final : public AssistenteAberto {
    Q_OBJECT

public:
    explicit AssistenteFalso(std::string maquina) : maquina(std::move(maquina)) {}
    void comecar(const std::string& pessoa) override { comecouCom.push_back(pessoa); }

    std::string maquina;
    std::vector<std::string> comecouCom;
};

}  // namespace zentrivo::visual::teste
